"""The dashboard's pages as HTML text, from values the store has read.

Each function returns a fragment or, for the page functions, a whole page.
Every value that came from an account, the database or the manifest passes
through markup.e before it reaches the page.
"""

from dataclasses import dataclass, field
from typing import Optional
from urllib.parse import quote, urlencode

from .. import frameworks, paths
from ..findings import ASSESSMENT_NOTES, SEVERITIES, STATUSES
from . import store
from .markup import (e, number, page, path_of_control, seconds, severity_badge, status_badge, url, when)

FINDINGS_SHOWN = 1000  # rows of one control's page; the downloads hold them all
ERRORS_SHOWN = 500
PROGRESS_REFRESH = 5


# --- what the overview lists ------------------------------------------------

@dataclass
class ControlLine:
    control_id: str
    title: str
    severity: str
    counts: store.Counts


@dataclass
class Section:
    title: str
    description: str = ""
    lines: list = field(default_factory=list)


def control_sections(package, tallies, filters: store.Filters) -> list:
    """The assessment's own notes first, then the control lines under the
    package's groups in manifest order, then the controls in no group, then
    findings of controls the manifest lacks.
    With a filter set, only the controls with a finding it accepts."""
    counts = store.count_by(tallies, lambda t: t.control_id, filters)
    titles = {t.control_id: t.control_title for t in tallies}
    severities = {t.control_id: t.severity for t in tallies}
    manifest = {c.id: c for c in package.controls}

    def line(control_id):
        control = manifest.get(control_id)
        title = control.title if control else titles.get(control_id, control_id)
        severity = control.severity if control else severities.get(control_id, "")
        return ControlLine(control_id, title, severity, counts.get(control_id, store.Counts()))

    sections, placed = [], set()
    notes = [c for c in ASSESSMENT_NOTES if c in titles and c not in manifest]
    if notes:
        sections.append(Section("About this assessment", "what the assessment itself reports: regions a service "
                                "control policy shuts, a manifest it cannot read, the exceptions file", [line(c) for c in notes]))
    for group in package.groups:
        sections.append(Section(group.title, group.description, [line(c) for c in group.controls]))
        placed.update(group.controls)
    loose = [c.id for c in package.controls if c.id not in placed]
    if loose:
        sections.append(Section("Other controls" if package.groups else "Controls", "", [line(c) for c in loose]))
    unknown = sorted(set(titles) - set(manifest) - set(notes))
    if unknown:
        sections.append(Section("Not in the package's manifest", "findings of controls this package does not list",
                                [line(c) for c in unknown]))
    if filters.active:
        for section in sections:
            section.lines = [ln for ln in section.lines if ln.counts.total]
    return [s for s in sections if s.lines]


# --- fragments -------------------------------------------------------------

def _count_cell(status: str, count: int) -> str:
    if not count:
        return '<td class="num zero">0</td>'
    emphasis = f" c-{status}" if status in ("alarm", "error") else ""
    return f'<td class="num{emphasis}">{number(count)}</td>'


def _bar(counts: store.Counts) -> str:
    total = counts.total
    if not total:
        return ""
    parts = "".join(f'<span class="b-{s}" style="width:{100 * counts.by_status[s] / total:.2f}%"></span>'
                    for s in ("alarm", "error", "info", "ok", "skip") if counts.by_status.get(s))
    return f'<div class="bar" aria-hidden="true">{parts}</div>'


def _with(filters: store.Filters, **changes) -> str:
    """The filters' query string with some of them replaced."""
    return filters.replaced(**changes).query()


def status_cards(counts: store.Counts, filters: store.Filters, path: str) -> str:
    cards = []
    for status in STATUSES:
        current = " on" if filters.statuses == (status,) else ""
        cards.append(f'<a class="card s-{status}{current}" href="{url(path, _with(filters, statuses=(status,)))}">'
                     f'<div class="n">{number(counts.by_status.get(status, 0))}</div>'
                     f'<div class="l">{status}</div></a>')
    return f'<div class="cards">{"".join(cards)}</div>'


def severity_matrix(by_severity: dict, filters: store.Filters) -> str:
    head = "".join(f'<th class="num">{s}</th>' for s in STATUSES)
    rows = []
    for severity in SEVERITIES:
        counts = by_severity.get(severity, store.Counts())
        cells = []
        for status in STATUSES:
            n = counts.by_status.get(status, 0)
            if n:
                link = url("/", _with(filters, statuses=(status,), severities=(severity,)))
                emphasis = f" c-{status}" if status in ("alarm", "error") else ""
                cells.append(f'<td class="num{emphasis}"><a href="{link}">{number(n)}</a></td>')
            else:
                cells.append('<td class="num zero">0</td>')
        rows.append(f'<tr><td>{severity_badge(severity)}</td>{"".join(cells)}'
                    f'<td class="num">{number(counts.total)}</td></tr>')
    return (f'<div class="tbl"><table><thead><tr><th>Severity</th>{head}<th class="num">total</th></tr></thead>'
            f'<tbody>{"".join(rows)}</tbody></table></div>')


DOWNLOADS = (("CSV", "/findings.csv"), ("JSON", "/findings.json"))


def filter_form(filters: store.Filters, regions: list, path: str, downloads_query: str, downloads=DOWNLOADS) -> str:
    def boxes(name, values, chosen):
        return "".join(f'<label class="chk"><input type="checkbox" name="{name}" value="{e(v)}"'
                       f'{" checked" if v in chosen else ""}> {e(v)}</label>' for v in values)

    choices = list(regions) + [r for r in filters.regions if r not in regions]
    options = "".join(f'<option value="{e(r)}"{" selected" if r in filters.regions else ""}>'
                      f'{"no region (account-wide)" if r == store.NO_REGION else e(r)}</option>' for r in choices)
    clear = f'<a class="btn light" href="{url(path)}">Clear</a>' if filters.active else ""
    links = "\n".join(f'<a class="btn light" href="{url(target, downloads_query)}">{e(label)}</a>'
                      for label, target in downloads)
    kept = "".join(f'<input type="hidden" name="{name}" value="{e(value)}">'
                   for name, value in (("framework", filters.framework), ("item", filters.item)) if value)
    chosen = ""
    if filters.framework:
        without = filters.replaced(framework="", item="", controls=None).query()
        chosen = (f'<div><div class="lbl">Framework</div><span class="mono">{e(framework_label(filters))}</span> '
                  f'<a href="{url(path, without)}">remove</a></div>')
    return f"""<form class="filters" method="get" action="{url(path)}">{kept}{chosen}
<fieldset><legend>Status</legend>{boxes("status", STATUSES, filters.statuses)}</fieldset>
<fieldset><legend>Severity</legend>{boxes("severity", SEVERITIES, filters.severities)}</fieldset>
<div><div class="lbl"><label for="region">Region</label></div>
<select id="region" name="region"><option value="">All regions</option>{options}</select></div>
<div class="actions"><button type="submit">Apply</button>{clear}</div>
<div class="actions" style="margin-left:auto"><span class="muted">Download</span>
{links}</div>
</form>"""


def framework_label(filters: store.Filters) -> str:
    """How a page names the framework filter: "CIS 5.2", "Security Hub"."""
    framework = frameworks.BY_KEY.get(filters.framework)
    if framework is None:
        return ""
    return f"{framework.short} {filters.item}" if filters.item else framework.short


def framework_query(framework_key: str, item_id: str) -> str:
    return urlencode([("framework", framework_key), ("item", item_id)])


def controls_table(sections: list, filters: store.Filters) -> str:
    if not sections:
        return '<p class="notice">No finding matches these filters.</p>'
    head = ("<tr><th>Control</th><th>Severity</th><th>Worst</th>"
            + "".join(f'<th class="num">{s}</th>' for s in ("alarm", "error", "ok", "skip", "info"))
            + '<th class="num">total</th></tr>')
    bodies = []
    for section in sections:
        description = f"<span>{e(section.description)}</span>" if section.description else ""
        rows = [f'<tr class="group"><th colspan="9">{e(section.title)}{description}</th></tr>']
        for line in section.lines:
            link = url(path_of_control(line.control_id), filters.query())
            counts = line.counts
            rows.append(
                f'<tr><td><a href="{link}">{e(line.title)}</a><span class="id">{e(line.control_id)}</span></td>'
                f'<td>{severity_badge(line.severity)}</td><td>{status_badge(counts.worst)}{_bar(counts)}</td>'
                + "".join(_count_cell(s, counts.by_status.get(s, 0)) for s in ("alarm", "error", "ok", "skip", "info"))
                + f'<td class="num">{number(counts.total)}</td></tr>')
        bodies.append(f"<tbody>{''.join(rows)}</tbody>")
    return f'<div class="tbl"><table><thead>{head}</thead>{"".join(bodies)}</table></div>'


def _fact(label: str, value_html: str) -> str:
    return f"<div><dt>{e(label)}</dt><dd>{value_html}</dd></div>"


def run_facts(run: store.Run, full: bool = False) -> str:
    regions = run.regions or []
    region_text = (e(", ".join(regions)) if full or len(regions) <= 4
                   else f"{len(regions)} regions <span class=\"muted\">({e(', '.join(regions[:3]))}, …)</span>")
    who = " · ".join(e(x) for x in (run.profile and f"profile {run.profile}", run.role and f"role {run.role}") if x)
    calls = number(run.api_calls)
    if run.http_requests is not None:
        calls += f' <span class="muted">({number(run.http_requests)} HTTP requests)</span>'
    state = "interrupted" if run.interrupted else run.status
    facts = [
        _fact("Run", f"#{run.run_id} · {e(state)}"),
        _fact("Account", f'<span class="mono">{e(run.account_id or "—")}</span>'),
        _fact("Caller", f'<span class="mono">{e(run.caller_arn or "—")}</span>'),
        _fact("Profile / role", who or "—"),
        _fact("Started", e(when(run.started_at))),
        _fact("Finished", e(when(run.finished_at)) if run.finished_at else ("still running" if run.running else "—")),
        _fact("Duration", e(seconds(run.duration()))),
        _fact("API calls", calls),
        _fact("Regions", region_text or "—"),
    ]
    return f'<dl class="facts">{"".join(facts)}</dl>'


def how_to_start(package_name: str) -> str:
    command = f"quorvel-riderize run --profile PROFILE --package {package_name}"
    return (f'<p>Start one on the host with <code>{e(command)}</code>, or, while this container runs, '
            f'<code>{e(f"quorvel-riderize package {package_name}")}</code>. '
            f"The findings show here as soon as the run finishes.</p>")


def progress_panel(run: store.Run, collecting: list) -> str:
    total, done = run.units_total, run.units_done
    if total == 0:
        phase = "Signing in and listing the account's regions…"
        share = 0
    elif done >= total:
        phase = f"Collected all {number(total)} (table, region) pairs; evaluating the controls…"
        share = 100
    else:
        share = 100 * done / total
        phase = f"Collected {number(done)} of {number(total)} (table, region) pairs ({share:.0f}%)."
    rows = "".join(f'<tr><td class="mono">{e(table)}</td><td>{e(", ".join(regions))}</td></tr>'
                   for table, regions in collecting)
    now = (f'<h3>Collecting now</h3><div class="tbl"><table><thead><tr><th>Table</th><th>Regions</th></tr></thead>'
           f"<tbody>{rows}</tbody></table></div>") if rows else ""
    return f"""<section class="panel">
<h2>Run #{run.run_id} in progress</h2>
<p>{e(phase)} Started {e(when(run.started_at))}, running for {e(seconds(run.duration()))}.</p>
<div class="progress" role="progressbar" aria-valuemin="0" aria-valuemax="100" aria-valuenow="{share:.0f}">
<span style="width:{share:.1f}%"></span></div>
{now}
<p class="muted">This page reloads every {PROGRESS_REFRESH} seconds while the run goes on.</p>
</section>"""


def run_state_notices(latest: Optional[store.Run], shown: Optional[store.Run], package_name: str) -> str:
    notes = []
    if latest is not None and latest.interrupted:
        notes.append(f'<div class="notice bad">Run #{latest.run_id}, started {e(when(latest.started_at))}, '
                     f"stopped before it finished: no assessment is running any more, so it has no findings. "
                     f"{how_to_start(package_name)}</div>")
    if shown is not None and latest is not None and shown.run_id != latest.run_id:
        notes.append(f'<div class="notice">These are the findings of the previous run, #{shown.run_id}, '
                     f"finished {e(when(shown.finished_at))}.</div>")
    if shown is not None and shown.message:
        notes.append(f'<div class="notice warn"><strong>Run #{shown.run_id}:</strong> {e(shown.message)}</div>')
    return "".join(notes)


def error_summary(groups: list, limit: int = None) -> str:
    if not groups:
        return '<p class="muted">No collection errors.</p>'
    shown = groups[:limit] if limit else groups
    rows = "".join(
        f'<tr><td class="mono">{e(g.table_name)}</td><td class="mono">{e(g.operation)}</td>'
        f'<td class="mono">{e(g.code)}</td><td class="num">{number(g.count)}</td>'
        f'<td>{e(", ".join(g.regions))}</td><td class="reason">{e(g.message)}'
        f'{f" <span class=muted>({number(g.resources)} resources)</span>" if g.resources else ""}</td></tr>'
        for g in shown)
    more = (f'<p class="muted">{len(groups) - len(shown)} more kinds of error on the <a href="/run">run page</a>.</p>'
            if len(shown) < len(groups) else "")
    return (f'<div class="tbl"><table><thead><tr><th>Table</th><th>Operation</th><th>Code</th><th class="num">'
            f"errors</th><th>Regions</th><th>First message</th></tr></thead><tbody>{rows}</tbody></table></div>{more}")


# --- pages -----------------------------------------------------------------

def _heading(package) -> str:
    description = f'<p class="sub">{e(package.description)}</p>' if package.description else ""
    return f'<h1>{e(package.title or package.name)}</h1><p class="crumbs mono">{e(package.name)}</p>{description}'


def _manifest_notice(package) -> str:
    if not package.problem:
        return ""
    return f'<div class="notice bad">The package manifest cannot be read: {e(package.problem)}</div>'


def overview_page(package, latest, shown, tallies, filters, collecting, errors, since_previous: str = "") -> str:
    parts = [_heading(package), _manifest_notice(package)]
    refresh = PROGRESS_REFRESH if latest is not None and latest.running else None
    if latest is None:
        parts.append(f'<section class="panel"><h2>No assessment yet</h2>'
                     f"<p>No run of {e(package.name)} is in the database.</p>{how_to_start(package.name)}</section>")
    else:
        if latest.running:
            parts.append(progress_panel(latest, collecting))
        parts.append(run_state_notices(latest, shown, package.name))
        if shown is not None:
            parts.append(_findings_overview(package, shown, tallies, filters, errors, since_previous))
        elif not latest.running:
            parts.append(f'<section class="panel">{run_facts(latest)}</section>')
    return page("Findings", "".join(parts), "overview", refresh=refresh, subtitle=package.title or package.name)


def _findings_overview(package, shown, tallies, filters, errors, since_previous: str = "") -> str:
    totals = store.count_by(tallies, lambda t: "all").get("all", store.Counts())
    matching = store.count_by(tallies, lambda t: "all", filters).get("all", store.Counts()).total
    parts = [f'<section class="panel">{run_facts(shown)}<p style="margin-top:8px">'
             f'<a href="/run">Run details and collection</a></p></section>',
             since_previous,
             f'<div class="split"><section><h2>Findings by status</h2>{status_cards(totals, filters, "/")}'
             f'<p class="muted">{number(totals.total)} findings in run #{shown.run_id}.</p>'
             f'</section><section><h2>By severity</h2>'
             f'{severity_matrix(store.count_by(tallies, lambda t: t.severity), filters)}</section></div>',
             "<h2>Controls</h2>",
             filter_form(filters, store.regions_of(tallies), "/", filters.query())]
    if filters.active:
        parts.append(f'<p class="muted">{number(matching)} of {number(totals.total)} findings match the filters; '
                     f"the counts below are of those.</p>")
    parts.append(controls_table(control_sections(package, tallies, filters), filters))
    if errors:
        parts.append(f"<h2>Collection errors</h2><p>What AWS refused or failed to answer; the controls that read "
                     f"these tables show error rows for them.</p>{error_summary(errors, limit=10)}")
    return "".join(parts)


def mappings_fragment(control, references) -> str:
    """The framework items the control decides, each a link to the findings
    of every control that decides it."""
    mappings = control.mappings()
    if not mappings:
        return '<h3>Frameworks</h3><p class="muted">This control names no framework item.</p>'
    rows = []
    for framework in frameworks.FRAMEWORKS:
        for item_id in mappings.get(framework.key, ()):
            item = references[framework.key].items.get(item_id) if references else None
            rows.append(f'<tr><td>{e(framework.title)}</td><td class="mono item"><a href="'
                        f'{url("/", framework_query(framework.key, item_id))}">{e(item_id)}</a></td>'
                        f'<td>{e(item.title) if item else ""}</td></tr>')
    return (f'<h3>Frameworks</h3><div class="tbl"><table><thead><tr><th>Framework</th><th>Item</th><th>Title</th>'
            f'</tr></thead><tbody>{"".join(rows)}</tbody></table></div>')


def control_page(package, control, control_id, title, severity, latest, shown, tallies, filters, rows,
                 references=None) -> str:
    """One control: what it checks, how to fix it, and its findings."""
    groups = [g.title for g in package.groups if control_id in g.controls]
    crumbs = " › ".join([f'<a href="{url("/", filters.query())}">{e(package.title or package.name)}</a>']
                        + [e(g) for g in groups])
    mine = [t for t in tallies if t.control_id == control_id]
    all_counts = store.count_by(mine, lambda t: "all").get("all", store.Counts())
    parts = [f'<p class="crumbs">{crumbs}</p><h1>{e(title)}</h1>'
             f'<p class="sub"><span class="mono">{e(control_id)}</span> · {severity_badge(severity)} · '
             f'worst status {status_badge(all_counts.worst)}</p>']
    prose = []
    if control is not None:
        if control.description:
            prose.append(f"<h3>What it checks</h3><p>{e(control.description)}</p>")
        if control.manual:
            prose.append(f"<h3>What to review</h3><p>{e(control.manual)}</p>")
        if control.remediation:
            prose.append(f"<h3>Remediation</h3><p>{e(control.remediation)}</p>")
        prose.append(mappings_fragment(control, references))
        if control.problem:
            prose.append(f'<div class="notice bad">This control is malformed in the manifest: {e(control.problem)}</div>')
    else:
        prose.append('<p class="muted">This control is not in the package\'s manifest; it has findings all the same.</p>')
    parts.append(f'<section class="panel prose">{"".join(prose)}</section>')
    if latest is None:
        parts.append(f'<section class="panel"><h2>No assessment yet</h2>'
                     f"{how_to_start(package.name)}</section>")
        return page(title, "".join(parts), "overview", subtitle=package.title or package.name)
    if latest.running:
        parts.append(f'<div class="notice">Run #{latest.run_id} is in progress '
                     f'({number(latest.units_done)} of {number(latest.units_total)} pairs collected); '
                     f'see the <a href="/">overview</a>.</div>')
    parts.append(run_state_notices(latest, shown, package.name))
    if shown is None:
        return page(title, "".join(parts), "overview", subtitle=package.title or package.name)

    path = path_of_control(control_id)
    parts.append(f'<h2>Findings of run #{shown.run_id}</h2>{status_cards(all_counts, filters, path)}')
    downloads = "&".join(x for x in (f"control={quote(control_id, safe='')}", filters.query()) if x)
    parts.append(filter_form(filters, store.regions_of(mine), path, downloads))
    matching = store.count_by(mine, lambda t: "all", filters).get("all", store.Counts()).total
    parts.append(findings_table(rows, matching, all_counts.total))
    return page(title, "".join(parts), "overview", subtitle=package.title or package.name)


def _findings_note(shown: int, matching: int, total: int) -> str:
    if matching > shown:
        return (f"Showing the first {number(shown)} of {number(matching)} findings, worst first; "
                f"the CSV and JSON downloads hold all of them.")
    if matching < total:
        return f"{number(matching)} of {number(total)} findings match the filters, worst first."
    return f"{number(matching)} findings, worst first."


def findings_table(rows: list, matching: int, total: int) -> str:
    if not rows:
        return '<p class="notice">No finding of this control matches these filters.</p>'
    body = "".join(
        f"<tr><td>{status_badge(f.status)}</td><td class=\"res\">{e(f.resource) or '—'}</td>"
        f'<td class="reason">{e(f.reason)}</td><td class="region">{e(f.region) or "—"}</td>'
        f'<td class="mono">{e(f.account_id)}</td></tr>' for f in rows)
    note = f'<p class="muted">{_findings_note(len(rows), matching, total)}</p>'
    return (f'{note}<div class="tbl"><table><thead><tr><th>Status</th><th>Resource</th><th>Reason</th>'
            f'<th>Region</th><th>Account</th></tr></thead><tbody>{body}</tbody></table></div>')


def run_page(package, latest, shown, collecting, tables, errors, error_rows) -> str:
    parts = [f'<h1>Run of {e(package.title or package.name)}</h1><p class="crumbs mono">{e(package.name)}</p>']
    if latest is None:
        parts.append(f'<section class="panel"><h2>No assessment yet</h2>'
                     f"{how_to_start(package.name)}</section>")
        return page("Run", "".join(parts), "run", subtitle=package.title or package.name)
    refresh = PROGRESS_REFRESH if latest.running else None
    if latest.running:
        parts.append(progress_panel(latest, collecting))
    if latest.interrupted:
        parts.append(run_state_notices(latest, None, package.name))
    if latest.message:
        parts.append(f'<div class="notice warn">{e(latest.message)}</div>')
    parts.append(f'<section class="panel">{run_facts(latest, full=True)}</section>')
    if shown is not None and shown.run_id != latest.run_id:
        parts.append(f'<p class="muted">The findings page shows run #{shown.run_id}, the newest that finished.</p>')
    if tables:
        rows = "".join(
            f'<tr><td class="mono">{e(t.table_name)}</td><td class="num">{number(t.regions)}</td>'
            f'<td class="num">{number(t.rows)}</td>{_count_cell("error", t.failed)}'
            f'<td class="num">{number(t.collecting) if t.collecting else ""}</td></tr>' for t in tables)
        parts.append(f'<h2>Inventory collected</h2><div class="tbl"><table><thead><tr><th>Table</th>'
                     f'<th class="num">regions</th><th class="num">rows</th><th class="num">failed</th>'
                     f'<th class="num">collecting</th></tr></thead><tbody>{rows}</tbody></table></div>')
    parts.append(f"<h2>Collection errors</h2>{error_summary(errors)}")
    if error_rows:
        body = "".join(
            f'<tr><td class="mono">{e(r.table_name)}</td><td>{e(r.region)}</td><td class="res">{e(r.resource) or "—"}'
            f'</td><td class="mono">{e(r.operation)}</td><td class="mono">{e(r.code)}</td>'
            f'<td class="reason">{e(r.message)}</td></tr>' for r in error_rows)
        total = sum(g.count for g in errors)
        more = (f'<p class="muted">The first {number(len(error_rows))} of {number(total)}; all of them are in '
                f"assessment.collection_error.</p>" if total > len(error_rows) else "")
        parts.append(f'<h3>Every error</h3>{more}<div class="tbl"><table><thead><tr><th>Table</th><th>Region</th>'
                     f"<th>Resource</th><th>Operation</th><th>Code</th><th>Message</th></tr></thead>"
                     f"<tbody>{body}</tbody></table></div>")
    return page("Run", "".join(parts), "run", refresh=refresh, subtitle=package.title or package.name)


def _item_note(framework_key: str, item) -> str:
    if item is None:
        return '<span class="muted">not in the reference list</span>'
    if framework_key == "cis":
        return f"level {item.level} · {e(item.assessment)}" + (" · review" if item.review_only else "")
    if framework_key == "security_hub":
        return f"{severity_badge(item.severity)}"
    return ""


def framework_section(framework, reference, package, counts_by_control: dict) -> str:
    """One framework: each item this package's controls decide, with them
    and their findings' counts; then the items none of them decides."""
    deciding = {}
    for control in package.controls:
        for item_id in control.mappings().get(framework.key, ()):
            deciding.setdefault(item_id, []).append(control)
    known = reference.ordered() if reference else []
    order = [i.id for i in known if i.id in deciding] + sorted(
        (i for i in deciding if not reference or i not in reference.items),
        key=lambda i: frameworks.sort_key(framework.key, i))
    head = ('<tr><th>Item</th><th>Title</th><th></th><th>Controls</th><th>Worst</th>'
            + "".join(f'<th class="num">{s}</th>' for s in ("alarm", "error", "ok", "skip", "info")) + "</tr>")
    rows = []
    for item_id in order:
        item = reference.items.get(item_id) if reference else None
        total = store.Counts()
        for control in deciding[item_id]:
            for status, n in counts_by_control.get(control.id, store.Counts()).by_status.items():
                total.add(status, n)
        controls = "".join(f'<a href="{url(path_of_control(c.id))}">{e(c.title)}</a><span class="id">{e(c.id)}</span>'
                           for c in deciding[item_id])
        rows.append(f'<tr><td class="mono item"><a href="{url("/", framework_query(framework.key, item_id))}">'
                    f'{e(item_id)}</a></td><td>{e(item.title) if item else ""}</td>'
                    f'<td>{_item_note(framework.key, item)}</td><td>{controls}</td>'
                    f'<td>{status_badge(total.worst)}{_bar(total)}</td>'
                    + "".join(_count_cell(s, total.by_status.get(s, 0)) for s in ("alarm", "error", "ok", "skip", "info"))
                    + "</tr>")
    parts = [f'<h2 id="{e(framework.key)}">{e(framework.title)}</h2>']
    if rows:
        parts.append(f'<div class="tbl"><table><thead>{head}</thead><tbody>{"".join(rows)}</tbody></table></div>')
    else:
        parts.append('<p class="muted">No control of this package names an item of this framework.</p>')
    missing = [i.id for i in known if i.id not in deciding]
    if missing and rows:
        parts.append(f'<p class="muted">Not decided by this package ({number(len(missing))}): '
                     f'{e(", ".join(missing))}.</p>')
    return "".join(parts)


def frameworks_page(package, references, tallies, latest, shown, problem: str = "") -> str:
    """Each framework's items, the controls that decide them and the status
    counts of those controls' findings in the shown run."""
    counts = store.count_by(tallies, lambda t: t.control_id)
    counted = (f"the counts are those of run #{shown.run_id}" if shown is not None
               else "the counts show once a run has finished")
    parts = [f'<h1>Frameworks</h1><p class="sub">The framework items the controls of '
             f'{e(package.title or package.name)} decide. An item links to the findings of its controls; '
             f"{counted}.</p>", _manifest_notice(package)]
    if latest is not None:
        parts.append(run_state_notices(latest, shown, package.name))
    if problem:
        parts.append(f'<div class="notice warn">The frameworks\' reference lists cannot be read ({e(problem)}): '
                     f"items show without their titles.</div>")
    links = " · ".join(f'<a href="#{e(f.key)}">{e(f.title)}</a>' for f in frameworks.FRAMEWORKS)
    parts.append(f"<p>{links}</p>")
    for framework in frameworks.FRAMEWORKS:
        reference = references.get(framework.key) if references else None
        parts.append(framework_section(framework, reference, package, counts))
    return page("Frameworks", "".join(parts), "frameworks", subtitle=package.title or package.name)


def password_command(engine: str) -> str:
    """What a user at the host runs to read the reader's password."""
    return f"{engine} exec {paths.CONTAINER_NAME} steampipe service status --show-password"


def database_page(package, tables: Optional[list], database_problem: str = "") -> str:
    port = paths.DB_PORT
    target = f"host=127.0.0.1 port={port} dbname={paths.DB_NAME} user={paths.READER_ROLE}"
    export = (f"export PGPASSWORD=\"$({password_command('docker')} | sed -n 's/^Password: //p')\"\n"
              f"# with podman: {password_command('podman')}")
    literal = package.name.replace("'", "''")
    example = (f"select control_id, status, count(*)\n"
               f"  from assessment.finding\n"
               f" where run_id = (select max(run_id) from assessment.run\n"
               f"                  where package = '{literal}' and status <> 'running')\n"
               f" group by control_id, status\n"
               f" order by control_id, status;")
    if tables:
        inventory = ("<p>Inventory tables (schema public): "
                     + ", ".join(f'<code>{e(t)}</code>' for t in tables) + ".</p>")
    elif database_problem:
        inventory = f'<div class="notice warn">The database is not answering right now: {e(database_problem)}</div>'
    else:
        inventory = '<p class="muted">The inventory is empty until an assessment has collected it.</p>'
    body = f"""<h1>Database</h1>
<p class="sub">The inventory and the findings are in PostgreSQL; query them with any client on this machine.</p>
<section class="panel"><dl class="facts">
{_fact("Host", "<code>127.0.0.1</code>")}{_fact("Port", f"<code>{port}</code>")}
{_fact("Database", f"<code>{e(paths.DB_NAME)}</code>")}{_fact("User", f"<code>{e(paths.READER_ROLE)}</code>")}
</dl><p style="margin-top:10px">Password: not shown here. Whoever runs the container reads it at the host
with</p>
<pre><code>{e(password_command("docker"))}
{e(password_command("podman"))}</code></pre>
<p class="muted">The login is read-only: it can select, never change anything. The password is made anew at
each start of the container.</p></section>
<h2>Connect with psql</h2>
<pre><code>{e(export)}
{e(f'psql "{target}"')}</code></pre>
<h2>Example query</h2>
<p>The newest finished run's findings, counted by control and status:</p>
<pre><code>{e(example)}</code></pre>
<h2>What is there</h2>
<p>Schema <code>assessment</code>: <code>run</code> (one row per assessment), <code>finding</code> (one row per
control and resource, as in the CSV report), <code>collection_unit</code> (each table and region collected),
<code>collection_error</code> (what AWS refused) and <code>control_framework</code> (the CIS, Security Hub and
Well-Architected items each control of a package decides).</p>
{inventory}"""
    return page("Database", body, "database", subtitle=package.title or package.name)


def error_page(status: int, title: str, message_html: str, refresh: int = None) -> str:
    body = f'<h1>{e(title)}</h1><div class="notice {"bad" if status >= 500 else "warn"}">{message_html}</div>' \
           f'<p><a href="/">Back to the findings</a></p>'
    return page(title, body, refresh=refresh)
