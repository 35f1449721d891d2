"""The pieces every page is made of: escaping, badges, the layout and its
style sheet.

Everything that comes from an AWS account, the database or the package goes
through `e` (or `url`) before it is put into a page; nothing else is ever
concatenated into markup.
"""

import html
from datetime import datetime, timezone
from urllib.parse import quote

from ..findings import SEVERITIES, STATUSES

PRODUCT = "Quorvel assessment"


def e(value) -> str:
    """The value as HTML text, safe in element content and in quoted attributes."""
    return html.escape("" if value is None else str(value), quote=True)


def url(path: str, query: str = "") -> str:
    """An attribute-ready URL of this dashboard."""
    return e(path + ("?" + query if query else ""))


def path_of_control(control_id: str) -> str:
    return "/control/" + quote(control_id, safe="")


def number(value) -> str:
    return "—" if value is None else f"{value:,}"


def when(moment) -> str:
    if not isinstance(moment, datetime):
        return "—"
    return moment.astimezone(timezone.utc).strftime("%Y-%m-%d %H:%M:%S UTC")


def seconds(value) -> str:
    if value is None:
        return "—"
    value = int(round(value))
    hours, rest = divmod(value, 3600)
    minutes, secs = divmod(rest, 60)
    if hours:
        return f"{hours} h {minutes:02d} min"
    if minutes:
        return f"{minutes} min {secs:02d} s"
    return f"{secs} s"


def status_badge(status) -> str:
    if not status:
        return '<span class="badge none">no findings</span>'
    kind = status if status in STATUSES else "unknown"
    return f'<span class="badge s-{kind}">{e(status)}</span>'


def severity_badge(severity) -> str:
    kind = severity if severity in SEVERITIES else "unknown"
    return f'<span class="sev v-{kind}">{e(severity)}</span>'


NAV = (("overview", "/", "Findings"), ("changes", "/changes", "Changes"), ("accepted", "/accepted", "Accepted risks"),
       ("frameworks", "/frameworks", "Frameworks"), ("run", "/run", "Run"), ("database", "/database", "Database"))


def _nav_link(href: str, label: str, current: bool) -> str:
    mark = ' class="on" aria-current="page"' if current else ""
    return f'<a href="{href}"{mark}>{label}</a>'


def page(title: str, body: str, active: str = "", refresh: int = None, subtitle: str = "") -> str:
    """A whole HTML document around the body."""
    nav = "".join(_nav_link(href, label, name == active) for name, href, label in NAV)
    meta = f'<meta http-equiv="refresh" content="{int(refresh)}">' if refresh else ""
    return f"""<!DOCTYPE html>
<html lang="en">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<meta name="referrer" content="no-referrer">
{meta}<title>{e(title)} · {PRODUCT}</title>
<style>{STYLE}</style>
</head>
<body>
<header class="top"><div class="wrap">
<span class="brand">{PRODUCT}</span><span class="pkg">{e(subtitle)}</span>
<nav>{nav}</nav>
</div></header>
<main class="wrap">
{body}
</main>
<footer class="wrap">Read-only view of the assessment database · times in UTC</footer>
</body>
</html>
"""


STYLE = """
:root {
  --ink: #1f2933; --muted: #5f6b7a; --line: #d9dee5; --soft: #f3f5f8; --page: #fafbfc;
  --ok: #1a7f37; --ok-bg: #dcf3e3; --alarm: #c0262d; --alarm-bg: #fde2e2;
  --error: #b95000; --error-bg: #fdebd6; --skip: #626d79; --skip-bg: #e9ecf0;
  --info: #0b5cc7; --info-bg: #dde9fb; --accent: #2f4d6f;
}
* { box-sizing: border-box; }
html { background: var(--page); }
body { margin: 0; color: var(--ink); font: 14px/1.5 system-ui, -apple-system, "Segoe UI", Roboto, "Noto Sans",
       "DejaVu Sans", sans-serif; }
.wrap { max-width: 1240px; margin: 0 auto; padding: 0 20px; }
a { color: var(--accent); }
code, .mono { font-family: ui-monospace, "SFMono-Regular", Menlo, Consolas, "DejaVu Sans Mono", monospace;
              font-size: 12.5px; }
header.top { background: #1f2d3d; color: #e8edf3; }
header.top .wrap { display: flex; align-items: center; gap: 16px; height: 52px; }
.brand { font-weight: 600; letter-spacing: .02em; }
.pkg { color: #a9b6c6; flex: 1; overflow: hidden; text-overflow: ellipsis; white-space: nowrap; }
header nav a { color: #cfd8e3; text-decoration: none; padding: 15px 12px; border-bottom: 3px solid transparent; }
header nav a:hover { color: #fff; }
header nav a.on { color: #fff; border-bottom-color: #7fa7d6; }
main.wrap { padding-top: 22px; padding-bottom: 40px; }
footer { color: var(--muted); font-size: 12px; padding-bottom: 24px; }
h1 { font-size: 22px; margin: 4px 0 2px; font-weight: 600; }
h2 { font-size: 16px; margin: 28px 0 10px; font-weight: 600; }
h3 { font-size: 14px; margin: 16px 0 6px; }
p { margin: 6px 0; }
.sub { color: var(--muted); margin-bottom: 14px; }
.crumbs { font-size: 13px; color: var(--muted); }
.panel { background: #fff; border: 1px solid var(--line); border-radius: 6px; padding: 14px 16px; margin: 12px 0; }
.facts { margin: 0; display: grid; grid-template-columns: repeat(4, minmax(0, 1fr)); gap: 10px 20px; }
.facts div { min-width: 0; }
.facts dt { color: var(--muted); font-size: 12px; }
.facts dd { margin: 0; overflow-wrap: anywhere; }
.notice { border-left: 4px solid var(--info); background: var(--info-bg); padding: 10px 14px; border-radius: 4px;
          margin: 12px 0; }
.notice.warn { border-left-color: var(--error); background: var(--error-bg); }
.notice.bad { border-left-color: var(--alarm); background: var(--alarm-bg); }
.cards { display: grid; grid-template-columns: repeat(5, minmax(0, 1fr)); gap: 10px; }
.card { display: block; background: #fff; border: 1px solid var(--line); border-left-width: 5px; border-radius: 6px;
        padding: 10px 14px; text-decoration: none; color: var(--ink); }
.card:hover { background: var(--soft); }
.card .n { font-size: 26px; font-weight: 600; line-height: 1.2; font-variant-numeric: tabular-nums; }
.card .l { color: var(--muted); text-transform: uppercase; font-size: 11.5px; letter-spacing: .06em; }
.card.s-ok { border-left-color: var(--ok); } .card.s-ok .n { color: var(--ok); }
.card.s-alarm { border-left-color: var(--alarm); } .card.s-alarm .n { color: var(--alarm); }
.card.s-error { border-left-color: var(--error); } .card.s-error .n { color: var(--error); }
.card.s-skip { border-left-color: var(--skip); } .card.s-skip .n { color: var(--skip); }
.card.s-info { border-left-color: var(--info); } .card.s-info .n { color: var(--info); }
.card.on { outline: 2px solid var(--accent); }
.tiles { display: grid; grid-template-columns: repeat(4, minmax(0, 1fr)); gap: 10px; margin: 8px 0; }
.tile { display: block; background: #fff; border: 1px solid var(--line); border-left-width: 5px; border-radius: 6px;
        padding: 8px 14px; text-decoration: none; color: var(--ink); }
.tile:hover { background: var(--soft); }
.tile .n { font-size: 22px; font-weight: 600; line-height: 1.2; font-variant-numeric: tabular-nums; }
.tile .l { color: var(--muted); text-transform: uppercase; font-size: 11.5px; letter-spacing: .06em; }
.tile.k-new { border-left-color: var(--alarm); } .tile.k-resolved { border-left-color: var(--ok); }
.tile.k-changed { border-left-color: var(--info); } .tile.k-unchanged { border-left-color: var(--skip); }
.split { display: grid; grid-template-columns: minmax(0, 3fr) minmax(0, 2fr); gap: 20px; align-items: start; }
table { border-collapse: collapse; width: 100%; background: #fff; }
.tbl { border: 1px solid var(--line); border-radius: 6px; overflow: hidden; }
th, td { text-align: left; padding: 7px 10px; border-bottom: 1px solid #e8ebef; vertical-align: top; }
thead th { background: var(--soft); color: var(--muted); font-weight: 600; font-size: 12px;
           text-transform: uppercase; letter-spacing: .04em; white-space: nowrap; }
tbody tr:hover td { background: #f8fafc; }
tr.group th { background: #eef2f7; color: var(--ink); font-size: 13px; border-top: 1px solid var(--line); }
tr.group th span { color: var(--muted); font-weight: 400; margin-left: 8px; }
td.num, th.num { text-align: right; font-variant-numeric: tabular-nums; white-space: nowrap; }
td.zero { color: #b4bcc6; }
td.c-alarm { color: var(--alarm); font-weight: 600; } td.c-error { color: var(--error); font-weight: 600; }
td.res { font-family: ui-monospace, Menlo, Consolas, "DejaVu Sans Mono", monospace; font-size: 12px;
         overflow-wrap: anywhere; max-width: 380px; }
td.reason { white-space: pre-line; overflow-wrap: anywhere; }
td .id { display: block; color: var(--muted); font-size: 12px; font-family: ui-monospace, Menlo, monospace; }
.badge { display: inline-block; min-width: 52px; text-align: center; padding: 1px 8px; border-radius: 10px;
         font-size: 12px; font-weight: 600; text-transform: uppercase; letter-spacing: .03em; }
.s-ok.badge { color: var(--ok); background: var(--ok-bg); }
.s-alarm.badge { color: var(--alarm); background: var(--alarm-bg); }
.s-error.badge { color: var(--error); background: var(--error-bg); }
.s-skip.badge { color: var(--skip); background: var(--skip-bg); }
.s-info.badge { color: var(--info); background: var(--info-bg); }
.badge.none, .badge.s-unknown { color: var(--muted); background: transparent; border: 1px dashed var(--line); }
.sev { display: inline-block; padding: 0 7px; border-radius: 4px; font-size: 12px; border: 1px solid;
       white-space: nowrap; }
.v-critical { color: #8e1b4e; border-color: #d9a3bb; background: #fbeef4; }
.v-high { color: var(--alarm); border-color: #ecb1b3; }
.v-medium { color: #8a5a00; border-color: #e3c78f; }
.v-low { color: #35618f; border-color: #b5c9df; }
.v-info, .v-unknown { color: var(--muted); border-color: var(--line); }
.bar { display: flex; height: 8px; width: 120px; border-radius: 4px; overflow: hidden; background: var(--soft);
       margin-top: 6px; }
.bar span { display: block; height: 100%; }
.bar .b-ok { background: var(--ok); } .bar .b-alarm { background: var(--alarm); }
.bar .b-error { background: var(--error); } .bar .b-skip { background: #aab3bd; } .bar .b-info { background: var(--info); }
.progress { height: 14px; background: var(--soft); border: 1px solid var(--line); border-radius: 7px; overflow: hidden;
            margin: 8px 0; }
.progress span { display: block; height: 100%; background: #4a7fb5; }
form.filters { display: flex; flex-wrap: wrap; gap: 10px 22px; align-items: flex-end; background: #fff;
               border: 1px solid var(--line); border-radius: 6px; padding: 10px 14px; margin: 12px 0; }
form.filters fieldset { border: 0; margin: 0; padding: 0; }
form.filters legend, form.filters .lbl { color: var(--muted); font-size: 12px; padding: 0; margin-bottom: 2px; }
form.filters label.chk { margin-right: 10px; white-space: nowrap; }
form.filters select { font: inherit; padding: 3px 6px; min-width: 150px; }
button, .btn { font: inherit; background: var(--accent); color: #fff; border: 0; border-radius: 4px; padding: 5px 14px;
               cursor: pointer; text-decoration: none; display: inline-block; }
.btn.light { background: #fff; color: var(--accent); border: 1px solid var(--line); }
.actions { display: flex; gap: 8px; align-items: center; flex-wrap: wrap; }
.actions .sp { flex: 1; }
.muted { color: var(--muted); }
pre { background: #1f2933; color: #e6edf3; padding: 12px 14px; border-radius: 6px; overflow-x: auto; margin: 6px 0; }
pre code { font-size: 13px; }
.secret { background: #fff7e0; border: 1px solid #ecd9a0; padding: 2px 6px; border-radius: 4px; }
.prose { max-width: 860px; }
.panel > :first-child, .prose > :first-child { margin-top: 0; }
td.region { white-space: nowrap; }
td.item { white-space: nowrap; }
"""
