"""An assessment package: a directory with a manifest, package.toml, and one
SQL file per control.

    title = "…"
    description = "…"

    [[group]]
    id = "…"                    # optional
    title = "…"
    description = "…"           # optional
    controls = ["control_id", …]

    [[control]]
    id = "iam_root_mfa_enabled"
    title = "…"
    description = "…"
    severity = "critical"       # critical, high, medium, low or info
    remediation = "…"
    tables = ["aws_iam_account_summary"]   # inventory tables, or views of views/ (evidence_*, reference_*)
    query = "controls/iam_root_mfa_enabled.sql"   # default: controls/<id>.sql
    account_wide = "any"        # optional, for a verdict with no region: see below
    cis = ["1.5"]               # optional framework mappings (frameworks.py), lists of item ids
    security_hub = ["IAM.9"]
    well_architected = ["SEC01-BP02"]
    severity_reason = "…"       # optional: where a severity not taken from Security Hub comes from
    # or, for a control no API can show:
    manual = "What to review, and how."

A query returns the columns resource, status, reason, region and account_id
(account is accepted for the last). A row with no region is an account-wide
verdict, which weighs every region; when some region could not be read,
`account_wide` says which of its verdicts the regions read still prove:
"any" (the control asks whether some region has what it wants: an ok
found stands, an alarm might be undone by the unread region) or "every"
(it asks whether all of them do: an alarm found stands). Without it,
neither stands. Loading never raises: every problem of
the manifest becomes a note on the package or on the control concerned, and
the evaluation turns each into an error row.
"""

import re
import tomllib
from dataclasses import dataclass, field
from pathlib import Path
from typing import Optional

from .findings import SEVERITIES
from .frameworks import ITEM_ID, KEYS as FRAMEWORK_KEYS

MANIFEST = "package.toml"
CONTROL_ID = re.compile(r"^[A-Za-z0-9][A-Za-z0-9_.-]{0,127}$")
# The verdict of an account-wide row that stands when a region could not be
# read, by the control's account_wide setting.
ACCOUNT_WIDE = {"": None, "any": "ok", "every": "alarm"}
TABLE_NAME = re.compile(r"^[a-z][a-z0-9_]{0,62}$")


@dataclass
class Control:
    id: str
    title: str = ""
    description: str = ""
    severity: str = "medium"
    remediation: str = ""
    tables: tuple = ()
    query: Optional[str] = None  # the SQL text
    query_file: Optional[str] = None
    manual: Optional[str] = None  # what to review, for a control no API can show
    skip_reason: str = ""
    account_wide: str = ""  # "", "any" or "every": see ACCOUNT_WIDE
    group: str = ""
    problem: Optional[str] = None  # why the control cannot run, from the manifest
    cis: tuple = ()  # framework items the control decides (frameworks.py)
    security_hub: tuple = ()
    well_architected: tuple = ()
    severity_reason: str = ""

    def mappings(self) -> dict:
        """{framework key: item ids} of the frameworks it names."""
        return {key: getattr(self, key) for key in FRAMEWORK_KEYS if getattr(self, key)}


@dataclass
class Group:
    title: str
    id: str = ""
    description: str = ""
    controls: list = field(default_factory=list)


@dataclass
class Package:
    name: str
    directory: Path
    title: str = ""
    description: str = ""
    groups: list = field(default_factory=list)
    controls: list = field(default_factory=list)
    problem: Optional[str] = None  # why the whole manifest cannot be read

    def tables(self) -> list:
        """Every table the runnable controls read, in first-use order."""
        seen = []
        for control in self.controls:
            if control.problem is None and control.manual is None:
                seen.extend(t for t in control.tables if t not in seen)
        return seen


def _text(entry: dict, key: str, problems: list, required: bool = True) -> str:
    value = entry.get(key, "")
    if not isinstance(value, str):
        problems.append(f"{key} must be text")
        return ""
    if required and not value.strip():
        problems.append(f"{key} is missing")
    return value.strip()


def _control(entry, index: int, directory: Path, known_tables) -> Control:
    if not isinstance(entry, dict):
        return Control(id=f"control[{index}]", title="Malformed control", problem="a [[control]] entry must be a table")
    problems = []
    control_id = entry.get("id")
    if not isinstance(control_id, str) or not CONTROL_ID.match(control_id):
        problems.append(f"id {control_id!r} must be letters, digits, '_', '.' or '-'")
        control_id = f"control[{index}]"
    control = Control(id=control_id)
    control.title = _text(entry, "title", problems) or control_id
    control.description = _text(entry, "description", problems, required=False)
    control.remediation = _text(entry, "remediation", problems, required=False)
    control.skip_reason = _text(entry, "skip_reason", problems, required=False)
    severity = entry.get("severity", "medium")
    if severity not in SEVERITIES:
        problems.append(f"severity {severity!r} must be one of {', '.join(SEVERITIES)}")
        severity = "medium"
    control.severity = severity
    account_wide = entry.get("account_wide", "")
    if account_wide not in ACCOUNT_WIDE:
        problems.append(f"account_wide {account_wide!r} must be one of {', '.join(repr(k) for k in ACCOUNT_WIDE if k)}")
        account_wide = ""
    control.account_wide = account_wide
    control.severity_reason = _text(entry, "severity_reason", problems, required=False)
    for key in FRAMEWORK_KEYS:
        setattr(control, key, _item_ids(entry, key, problems))
    if "manual" in entry:
        control.manual = _text(entry, "manual", problems)
    else:
        tables = entry.get("tables")
        if not isinstance(tables, list) or not tables or not all(isinstance(t, str) for t in tables):
            problems.append("tables must be a non-empty list of table names")
            tables = []
        unknown = [t for t in tables if not TABLE_NAME.match(t) or (known_tables is not None and t not in known_tables)]
        if unknown:
            problems.append(f"reads unknown table {', '.join(unknown)}")
        control.tables = tuple(tables)
        control.query_file = entry.get("query", f"controls/{control_id}.sql")
        control.query = _read_query(directory, control.query_file, problems)
    if problems:
        control.problem = "; ".join(problems)
    return control


def _item_ids(entry: dict, key: str, problems: list) -> tuple:
    ids = entry.get(key, [])
    if not isinstance(ids, list) or not all(isinstance(i, str) and ITEM_ID.match(i) for i in ids):
        problems.append(f"{key} must be a list of item ids such as \"4.8\" or \"CloudTrail.1\"")
        return ()
    return tuple(dict.fromkeys(ids))


def _read_query(directory: Path, relative, problems: list) -> Optional[str]:
    if not isinstance(relative, str) or not relative:
        problems.append("query must name a file")
        return None
    path = (directory / relative).resolve()
    # A manifest names files of its own package only.
    if directory.resolve() not in path.parents:
        problems.append(f"query {relative} is outside the package directory")
        return None
    try:
        text = path.read_text(encoding="utf-8")
    except (OSError, UnicodeDecodeError) as error:
        problems.append(f"cannot read query {relative}: {getattr(error, 'strerror', None) or error}")
        return None
    if not text.strip():
        problems.append(f"query {relative} is empty")
        return None
    return text


def load(directory, known_tables=None) -> Package:
    """The package in `directory`; `known_tables` (a set of names) marks
    controls that read tables no collector fills."""
    directory = Path(directory)
    package = Package(name=directory.name, directory=directory)
    try:
        with open(directory / MANIFEST, "rb") as manifest:
            data = tomllib.load(manifest)
    except FileNotFoundError:
        package.problem = f"{directory}/{MANIFEST} does not exist"
        return package
    except (OSError, tomllib.TOMLDecodeError) as error:
        package.problem = f"{MANIFEST} cannot be read: {error}"
        return package

    ignored = []  # a missing title or description is no reason to stop
    package.title = _text(data, "title", ignored, required=False) or package.name
    package.description = _text(data, "description", ignored, required=False)
    entries = data.get("control", [])
    if not isinstance(entries, list):
        package.problem = f"{MANIFEST}: control must be an array of tables ([[control]])"
        return package
    seen = set()
    for index, entry in enumerate(entries):
        control = _control(entry, index, directory, known_tables)
        if control.id in seen:
            control.problem = f"id {control.id} is used twice"
            control.id = f"{control.id}[{index}]"
        seen.add(control.id)
        package.controls.append(control)

    by_id = {c.id: c for c in package.controls}
    for group_entry in data.get("group", []) if isinstance(data.get("group", []), list) else []:
        if not isinstance(group_entry, dict):
            continue
        group = Group(title=str(group_entry.get("title", "")), id=str(group_entry.get("id", "")),
                      description=str(group_entry.get("description", "")))
        for control_id in group_entry.get("controls", []):
            if control_id in by_id:
                group.controls.append(control_id)
                by_id[control_id].group = by_id[control_id].group or group.title
        package.groups.append(group)
    return package
