"""The dashboard's pages about findings over time: what changed since the
previous run (/changes, and its panel on the home page) and the accepted
risks (/accepted). Like views.py, every value from the account, the
database or the exceptions file passes through markup.e."""

from .. import exceptions, history
from . import store
from .markup import e, number, page, path_of_control, severity_badge, status_badge, url, when

CHANGES_SHOWN = 1000  # rows of each list on the page; /changes.json holds them all

SECTIONS = (
    ("new", "New", "Findings this run has and the previous run had not: a new resource, region or control, "
                   "or one that had no result before."),
    ("resolved", "Resolved", "Findings the previous run had and this run no longer has, although it looked "
                             "again: the resource is gone or no longer in scope. The status is the last one it had."),
    ("changed", "Changed", "Findings whose status differs from the previous run's: fixed (alarm to ok), "
                           "broken (ok to alarm), accepted (alarm to skip), or not assessed this time (to error "
                           "or skip, with the reason)."),
)
STATE_NOTES = {
    exceptions.IN_FORCE: "accepts the alarms it matches",
    exceptions.EXPIRED: "past its date: the alarms it matches stay alarms and say so",
    exceptions.STALE: "matches no alarm of this run: remove it or correct its patterns",
    exceptions.UNVERIFIED: "no alarm, but its controls could not be read this run: nothing to say yet",
    exceptions.OTHER_PACKAGE: "names controls of other packages only",
}


def why_no_comparison(run) -> str:
    if run.status != "completed":
        return f"Run #{run.run_id} did not finish, so it is compared with nothing."
    if not run.account_id:
        return f"Run #{run.run_id} could not sign in to an account, so it is compared with nothing."
    return (f"Run #{run.run_id} is the first finished run of this package for account {run.account_id}: "
            f"there is nothing to compare it with yet. The findings are kept in this container's database, which "
            f"quorvel-riderize run makes anew: assess again with quorvel-riderize package {run.package} to "
            f"compare with this run.")


def _count_link(kind: str, label: str, count: int, filters_query: str = "") -> str:
    return (f'<a class="tile k-{kind}" href="{url("/changes", filters_query)}#{kind}">'
            f'<div class="n">{number(count)}</div><div class="l">{e(label)}</div></a>')


def since_previous_panel(run, comparison, accepted: int) -> str:
    """The home page's summary: the counts of changes, linking to their lists,
    and the number of accepted risks."""
    if run is None:
        return ""
    risks = (f'<p style="margin-top:8px"><a href="/accepted">{number(accepted)} accepted '
             f'risk{"" if accepted == 1 else "s"}</a> (alarms the exceptions file accepts; counted as skip).</p>')
    if comparison is None or comparison.previous_run_id is None:
        return (f'<section class="panel"><h2 style="margin-top:0">Since the previous run</h2>'
                f"<p>{e(why_no_comparison(run))}</p>{risks}</section>")
    cards = "".join(_count_link(kind, label, comparison.counts.get(kind, 0)) for kind, label, _ in SECTIONS)
    unchanged = comparison.counts.get("unchanged", 0)
    return (f'<section class="panel"><h2 style="margin-top:0">Since the previous run</h2>'
            f'<div class="tiles">{cards}<a class="tile k-unchanged" href="/changes"><div class="n">'
            f'{number(unchanged)}</div><div class="l">Unchanged</div></a></div>'
            f'<p class="muted">Run #{comparison.run_id} against run #{comparison.previous_run_id}, the previous '
            f'finished run of this package and account. <a href="/changes">All changes</a></p>{risks}</section>')


def _status_change(change) -> str:
    if change.change == "changed":
        return f"{status_badge(change.previous_status)} → {status_badge(change.status)}"
    return status_badge(change.status)


def _changes_table(kind: str, rows: list) -> str:
    if not rows:
        return '<p class="muted">None.</p>'
    shown = rows[:CHANGES_SHOWN]
    head = {"new": "Status", "resolved": "Last status", "changed": "Was → now"}[kind]
    body = "".join(
        f"<tr><td style=\"white-space:nowrap\">{_status_change(c)}</td>"
        f'<td><a href="{url(path_of_control(c.control_id))}">{e(c.control_title)}</a>'
        f'<span class="id">{e(c.control_id)}</span></td><td>{severity_badge(c.severity)}</td>'
        f'<td class="res">{e(c.resource) or "—"}</td><td class="region">{e(c.region) or "—"}</td>'
        f'<td class="reason">{e(c.reason)}</td></tr>' for c in shown)
    more = (f'<p class="muted">The first {number(len(shown))} of {number(len(rows))}; '
            f'<a href="/changes.json">/changes.json</a> holds all of them.</p>' if len(rows) > len(shown) else "")
    return (f'{more}<div class="tbl"><table><thead><tr><th>{head}</th><th>Control</th><th>Severity</th>'
            f'<th>Resource</th><th>Region</th><th>Reason</th></tr></thead><tbody>{body}</tbody></table></div>')


def changes_page(package, run, previous, comparison, filters, regions, filter_form_html: str) -> str:
    parts = [f'<h1>Changes since the previous run</h1><p class="crumbs mono">{e(package.name)}</p>']
    if run is None:
        parts.append('<section class="panel"><h2>No assessment yet</h2><p>The changes show here from the second '
                     'finished run on.</p></section>')
        return page("Changes", "".join(parts), "changes", subtitle=package.title or package.name)
    if comparison.previous_run_id is None:
        parts.append(f'<section class="panel"><p>{e(why_no_comparison(run))}</p></section>')
        return page("Changes", "".join(parts), "changes", subtitle=package.title or package.name)
    parts.append(f'<p class="sub">Run #{run.run_id}, finished {e(when(run.finished_at))}, against run '
                 f'#{previous.run_id}, finished {e(when(previous.finished_at))}; account '
                 f'<span class="mono">{e(run.account_id)}</span>. A finding is one control on one resource in '
                 f'one region of one account.</p>')
    visible = [c for c in comparison.changes if filters.accepts(c.status, c.severity, c.region, c.control_id)]
    lists = {kind: [c for c in visible if c.change == kind] for kind, _, _ in SECTIONS}
    cards = "".join(_count_link(kind, label, len(lists[kind]), filters.query()) for kind, label, _ in SECTIONS)
    parts.append(f'<div class="tiles">{cards}</div>')
    parts.append(filter_form_html)
    if filters.active:
        parts.append(f'<p class="muted">{number(len(visible))} of {number(len(comparison.changes))} changes '
                     f"match the filters (the status filter looks at the status now, or the last one of a resolved "
                     f"finding).</p>")
    for kind, label, description in SECTIONS:
        parts.append(f'<h2 id="{kind}">{e(label)} <span class="muted">({number(len(lists[kind]))})</span></h2>'
                     f'<p class="muted">{e(description)}</p>{_changes_table(kind, lists[kind])}')
    unchanged = comparison.counts.get("unchanged", 0)
    parts.append(f'<p class="muted">{number(unchanged)} finding{"" if unchanged == 1 else "s"} unchanged.</p>')
    return page("Changes", "".join(parts), "changes", subtitle=package.title or package.name)


def change_item(change) -> dict:
    item = {"control_id": change.control_id, "control_title": change.control_title, "severity": change.severity,
            "resource": change.resource, "region": change.region, "account_id": change.account_id,
            "status": change.status}
    if change.change == "changed":
        item["previous_status"] = change.previous_status
    item["reason"] = change.reason
    return item


def _run_summary(run):
    if run is None:
        return None
    return {"run_id": run.run_id, "started_at": run.started_at.isoformat() if run.started_at else None,
            "finished_at": run.finished_at.isoformat() if run.finished_at else None}


def changes_document(run, previous, comparison, filters) -> dict:
    visible = [c for c in comparison.changes if filters.accepts(c.status, c.severity, c.region, c.control_id)] \
        if comparison else []
    return {"previous_run": _run_summary(previous), "run": _run_summary(run),
            **{kind: [change_item(c) for c in visible if c.change == kind] for kind, _, _ in SECTIONS}}


# --- accepted risks ------------------------------------------------------------------------

def _how_to_accept() -> str:
    example = ('[[exception]]\ncontrol = "s3_bucket_policy_not_public"   # a control id, or a pattern\n'
               'resource = "arn:aws:s3:::www-example-*"    # a pattern over the resource\n'
               'region = "*"                               # optional\n'
               'reason = "Public website content"\nowner = "web-team@example.com"\nexpires = 2027-06-30'
               "                        # a date, without quotes")
    return (f"<p>To accept a risk, add an entry to <code>{e(exceptions.DISPLAY_NAME)}</code> on the host; the next "
            f"run applies it. In a pattern, <code>*</code> matches any text, <code>?</code> one character and "
            f"<code>[a-z]</code> one of a set; everything else matches itself, case-sensitively.</p>"
            f"<pre><code>{e(example)}</code></pre>")


def accepted_page(package, run, accepted_rows: list, entries: list, file_rows: list) -> str:
    parts = [f'<h1>Accepted risks</h1><p class="crumbs mono">{e(package.name)}</p>'
             f'<p class="sub">Alarms that <code>{e(exceptions.DISPLAY_NAME)}</code> accepts, with who accepted them '
             f"and until when. They show as skip and do not count as alarms; the file keeps them from being "
             f"forgotten.</p>"]
    if run is None:
        parts.append(f'<section class="panel"><h2>No assessment yet</h2>{_how_to_accept()}</section>')
        return page("Accepted risks", "".join(parts), "accepted", subtitle=package.title or package.name)
    for row in file_rows:
        if row.status == "error":
            parts.append(f'<div class="notice bad">{e(row.reason)}</div>')
    parts.append(f'<h2>Accepted in run #{run.run_id} <span class="muted">({number(len(accepted_rows))})</span></h2>')
    if accepted_rows:
        body = "".join(
            f'<tr><td><a href="{url(path_of_control(a.control_id))}">{e(a.control_title)}</a>'
            f'<span class="id">{e(a.control_id)}</span></td><td class="res">{e(a.resource) or "—"}</td>'
            f'<td class="region">{e(a.region) or "—"}</td><td>{e(a.owner)}</td>'
            f'<td style="white-space:nowrap">{e(a.expires.isoformat())}</td><td class="num">{a.line}</td>'
            f'<td class="reason">{e(a.reason)}</td><td class="reason">{e(a.original_reason)}</td></tr>'
            for a in accepted_rows)
        parts.append('<div class="tbl"><table><thead><tr><th>Control</th><th>Resource</th><th>Region</th>'
                     '<th>Owner</th><th>Expires</th><th class="num">Line</th><th>Why accepted</th>'
                     f'<th>The finding</th></tr></thead><tbody>{body}</tbody></table></div>')
    else:
        parts.append('<p class="muted">This run accepted no alarm.</p>')
    parts.append("<h2>The file's entries, as this run saw them</h2>")
    if entries:
        body = "".join(
            f'<tr><td class="num">{x.line}</td><td><span class="badge s-{_state_class(x.state)}">{e(x.state)}</span>'
            f'<span class="id">{e(STATE_NOTES.get(x.state, ""))}</span></td><td class="mono">{e(x.control)}</td>'
            f'<td class="res">{e(x.resource)}</td><td class="mono">{e(x.region)}</td><td class="mono">{e(x.account)}'
            f'</td><td>{e(x.owner)}</td><td style="white-space:nowrap">{e(x.expires.isoformat())}</td>'
            f'<td class="num">{number(x.alarms)}</td><td class="reason">{e(x.reason)}</td></tr>' for x in entries)
        parts.append('<div class="tbl"><table><thead><tr><th class="num">Line</th><th>State</th><th>Control</th>'
                     '<th>Resource</th><th>Region</th><th>Account</th><th>Owner</th><th>Expires</th>'
                     f'<th class="num">Alarms</th><th>Reason</th></tr></thead><tbody>{body}</tbody></table></div>')
    elif not any(row.status == "error" for row in file_rows):
        parts.append(f'<section class="panel prose"><p>This run found no entry.</p>{_how_to_accept()}</section>')
    return page("Accepted risks", "".join(parts), "accepted", subtitle=package.title or package.name)


def _state_class(state: str) -> str:
    return {exceptions.IN_FORCE: "skip", exceptions.EXPIRED: "alarm", exceptions.STALE: "error"}.get(state, "info")


def comparison_for(conn, run, listed: bool = True):
    """The comparison of the shown run (its counts alone unless listed), or
    None when no run is shown."""
    if run is None:
        return None
    return history.compare(conn, run.run_id, listed)


def run_by_id(conn, run_id):
    if run_id is None:
        return None
    row = conn.execute(f"select {store.RUN_COLUMNS} from assessment.run where run_id = %s", (run_id,)).fetchone()
    return store.Run(*row) if row else None
