"""A run's findings as OCSF 1.1.0 Compliance Finding events (class 2003),
the form security data lakes and SIEMs exchange findings in.

One event per finding identity (control, resource, region, account): the
rows a control gives for one resource are one finding in OCSF as in the
comparison of runs, with the worst status and every reason. finding_info.uid
is a hash of the identity, so that the same finding keeps its uid from run
to run; first_seen_time is the start of the first finished run of the same
package and account that had it.

How the engine's statuses map (compliance.status_id, then the finding's
status_id):

    ok       Pass (1)            Resolved (4)     severity Informational
    alarm    Fail (3)            New (1)          the control's severity
    accepted Fail (3)            Suppressed (3)   the control's severity
    error    Unknown (0)         New (1)          the control's severity
    info     Other (99)          New (1)          the control's severity
    skip     Other (99)          Other (99)       severity Informational

`build` knows nothing of the database; `for_run` reads what it needs, and
`write_beside_report` leaves /mods/<package>.ocsf.json beside the CSV.
"""

import hashlib
import json
import os
import re
import sys
import tempfile
from dataclasses import dataclass, field
from datetime import datetime, timezone
from pathlib import Path
from typing import Optional

from . import VERSION
from .findings import COLUMNS, Finding

OCSF_VERSION = "1.1.0"
CATEGORY_UID, CATEGORY_NAME = 2, "Findings"
CLASS_UID, CLASS_NAME = 2003, "Compliance Finding"
ACTIVITY_CREATE = 1
PRODUCT = {"name": "Quorvel assessment", "vendor_name": "Quorvel", "version": VERSION}

SEVERITY_IDS = {"info": 1, "low": 2, "medium": 3, "high": 4, "critical": 5}
SEVERITY_NAMES = {1: "Informational", 2: "Low", 3: "Medium", 4: "High", 5: "Critical"}
# status -> (compliance status_id, its caption, finding status_id, its caption)
STATUS_MAP = {
    "ok": (1, "Pass", 4, "Resolved"),
    "alarm": (3, "Fail", 1, "New"),
    "accepted": (3, "Fail", 3, "Suppressed"),
    "error": (0, "Unknown", 1, "New"),
    "info": (99, "Manual review", 1, "New"),
    "skip": (99, "Not applicable", 99, "Not applicable"),
}
PASSING = ("ok", "skip")
STATUS_ORDER = ("alarm", "error", "info", "ok", "skip")  # the worst first, as history.STATUS_ORDER

# The framework mappings a control may carry, and how OCSF names them.
FRAMEWORKS = (
    ("cis", "CIS AWS Foundations Benchmark v3.0.0", "CIS {}"),
    ("security_hub", "AWS Security Hub controls", "Security Hub {}"),
    ("well_architected", "AWS Well-Architected Framework", "Well-Architected {}"),
)
# ARNs whose resource part is a bare name: the kind of resource it names.
BARE_NAME_KINDS = {"s3": "bucket", "sqs": "queue", "sns": "topic"}


@dataclass(frozen=True)
class RunFacts:
    run_id: Optional[int]
    started_at: datetime
    finished_at: datetime


@dataclass(frozen=True)
class Accepted:
    owner: str
    expires: str  # ISO date
    line: int


@dataclass
class Evidence:
    """What the events of one run are made from."""

    package: object  # packages.Package: titles, descriptions, remediation, mappings
    findings: list
    run: RunFacts
    accepted: dict = field(default_factory=dict)  # position -> Accepted
    first_seen: dict = field(default_factory=dict)  # identity -> datetime

    def controls(self) -> dict:
        if not hasattr(self, "_controls"):
            self._controls = {c.id: c for c in self.package.controls}
        return self._controls


def identity(finding: Finding) -> tuple:
    return (finding.control_id, finding.resource, finding.region, finding.account_id)


def finding_uid(key: tuple) -> str:
    """The same for the same identity in every run and every package."""
    # Each field led by its length: no resource name can pass for two fields.
    digest = hashlib.sha256("".join(f"{len(part)}:{part}" for part in key).encode("utf-8")).hexdigest()
    return f"quorvel-{digest[:40]}"


def milliseconds(moment: datetime) -> int:
    return int(moment.timestamp() * 1000)


def resource_type(resource: str) -> Optional[str]:
    """aws:<service>:<kind> from an ARN (aws:account for an account's own
    ARN), None for anything that is not an ARN."""
    parts = resource.split(":", 5)
    if len(parts) < 5 or parts[0] != "arn":
        return None
    service, rest = parts[2], (parts[5] if len(parts) == 6 else "")
    if not service:
        return "aws:account"
    kind = re.split(r"[/:]", rest, maxsplit=1)[0] if re.search(r"[/:]", rest) else BARE_NAME_KINDS.get(service)
    return f"aws:{service}:{kind}" if kind else f"aws:{service}"


def _mappings(control) -> tuple:
    """(standards, requirements) of a control's framework mappings; a control
    without them (or a loader that does not read them yet) has none."""
    standards, requirements = [], []
    for attribute, standard, requirement in FRAMEWORKS:
        ids = [str(i) for i in (getattr(control, attribute, None) or ()) if str(i).strip()]
        if ids:
            standards.append(standard)
            requirements.extend(requirement.format(i) for i in ids)
    return standards, requirements


def _grouped(findings: list) -> list:
    """[(identity, [(position, finding)])] in the order identities first appear."""
    groups = {}
    for position, finding in enumerate(findings):
        groups.setdefault(identity(finding), []).append((position, finding))
    return list(groups.items())


def _rank(finding: Finding) -> int:
    return STATUS_ORDER.index(finding.status) if finding.status in STATUS_ORDER else len(STATUS_ORDER)


def _event(evidence: Evidence, key: tuple, rows: list) -> dict:
    rows = sorted(rows, key=lambda row: (_rank(row[1]), row[0]))
    position, worst = rows[0]
    accepted = evidence.accepted.get(position) if worst.status == "skip" else None
    status = "accepted" if accepted else worst.status
    compliance_id, compliance_caption, status_id, status_caption = STATUS_MAP.get(status, STATUS_MAP["error"])
    severity_id = 1 if status in PASSING else SEVERITY_IDS.get(worst.severity, 0)
    detail = "\n".join(dict.fromkeys(f.reason for _, f in rows if f.reason))
    control = evidence.controls().get(worst.control_id)
    standards, requirements = _mappings(control) if control is not None else ([], [])
    package_title = evidence.package.title or evidence.package.name
    seen = milliseconds(evidence.run.finished_at)
    first = evidence.first_seen.get(key)
    control_id, resource, region, account_id = key

    finding_info = {"uid": finding_uid(key), "title": worst.control_title or control_id,
                    "first_seen_time": milliseconds(first) if first else seen, "last_seen_time": seen}
    if control is not None and control.description:
        finding_info["desc"] = control.description
    compliance = {"control": control_id, "standards": [package_title, *standards],
                  "status_id": compliance_id, "status": compliance_caption}
    if requirements:
        compliance["requirements"] = requirements
    if detail:
        compliance["status_detail"] = detail
    resource_entry = {"uid": resource} if resource else {}
    if resource and resource_type(resource):
        resource_entry["type"] = resource_type(resource)
    if resource and region:
        resource_entry["region"] = region
    cloud = {"provider": "AWS"}
    if account_id:
        cloud["account"] = {"uid": account_id, "type_id": 10, "type": "AWS Account"}
    if region:
        cloud["region"] = region
    unmapped = {"status": worst.status, "package": evidence.package.name}
    if evidence.run.run_id is not None:
        unmapped["run_id"] = evidence.run.run_id
    if accepted:
        unmapped["accepted_risk"] = {"owner": accepted.owner, "expires": accepted.expires,
                                     "exceptions_line": accepted.line}
    event = {
        "activity_id": ACTIVITY_CREATE, "activity_name": "Create",
        "category_uid": CATEGORY_UID, "category_name": CATEGORY_NAME,
        "class_uid": CLASS_UID, "class_name": CLASS_NAME,
        "type_uid": CLASS_UID * 100 + ACTIVITY_CREATE, "type_name": f"{CLASS_NAME}: Create",
        "severity_id": severity_id, "severity": SEVERITY_NAMES.get(severity_id, "Unknown"),
        "status_id": status_id, "status": status_caption,
        "time": seen,
        "message": detail or (worst.control_title or control_id),
        "metadata": {"version": OCSF_VERSION, "product": dict(PRODUCT), "profiles": ["cloud"]},
        "finding_info": finding_info,
        "compliance": compliance,
        "cloud": cloud,
        "unmapped": unmapped,
    }
    if detail:
        event["status_detail"] = detail
    if resource_entry:
        event["resources"] = [resource_entry]
    if control is not None and control.remediation:
        event["remediation"] = {"desc": control.remediation}
    return event


def build(evidence: Evidence) -> list:
    """The events, one per finding identity, in report order."""
    return [_event(evidence, key, rows) for key, rows in _grouped(evidence.findings)]


# --- from the database --------------------------------------------------------------

def for_run(conn, package, run_id: int) -> list:
    """The events of a stored run (any connection that reads assessment.*)."""
    started, finished, account_id = conn.execute(
        "select started_at, coalesce(finished_at, now()), account_id from assessment.run where run_id = %s",
        (run_id,)).fetchone()
    findings = [Finding(*row) for row in conn.execute(
        f"select {', '.join(COLUMNS)} from assessment.finding where run_id = %s order by position",
        (run_id,)).fetchall()]
    accepted = {position: Accepted(owner, expires.isoformat(), line) for position, owner, expires, line in
                conn.execute("select a.position, e.owner, e.expires, a.line from assessment.accepted_finding a"
                             " join assessment.exception e on e.run_id = a.run_id and e.entry = a.entry"
                             " where a.run_id = %s", (run_id,)).fetchall()}
    first_seen = {}
    if account_id:
        first_seen = {tuple(row[:4]): row[4] for row in conn.execute(
            "select coalesce(n.new_id, f.control_id), f.resource, f.region, f.account_id, min(r.started_at)"
            " from assessment.finding f join assessment.run r on r.run_id = f.run_id"
            " left join assessment.control_rename n on n.old_id = f.control_id"
            " where r.package = %s and r.account_id = %s and r.status = 'completed' and r.run_id <= %s"
            " group by 1, 2, 3, 4", (package.name, account_id, run_id)).fetchall()}
    return build(Evidence(package, findings, RunFacts(run_id, started, finished), accepted, first_seen))


def document_bytes(events: list) -> bytes:
    """Compact JSON: a feed for machines, tens of thousands of events long."""
    return json.dumps(events, ensure_ascii=False, separators=(",", ":")).encode("utf-8")


def write_atomically(path: Path, data: bytes) -> None:
    """The file appears whole or not at all; a name planted in its place is
    replaced, never followed."""
    fd, temporary = tempfile.mkstemp(prefix=f".{path.name}.", dir=path.parent)
    try:
        with os.fdopen(fd, "wb") as out:
            out.write(data)
            out.flush()
            os.fsync(out.fileno())
        os.chmod(temporary, 0o644)
        os.replace(temporary, path)
    except BaseException:
        Path(temporary).unlink(missing_ok=True)
        raise


def report_path(package) -> Path:
    """/mods/<package>.ocsf.json, beside the CSV report /mods/<package>.csv."""
    return Path(package.directory).resolve().parent / f"{package.name}.ocsf.json"


def write_beside_report(conn, package, run_id, findings) -> None:
    """The run's events beside the report; from the findings in hand when
    the run could not be stored. A failure is told, never fatal: the CSV
    report is what the run owes first."""
    path = report_path(package)
    try:
        if conn is not None and run_id is not None:
            events = for_run(conn, package, run_id)
        else:
            now = datetime.now(timezone.utc)
            events = build(Evidence(package, findings, RunFacts(None, now, now)))
        write_atomically(path, document_bytes(events))
    except Exception as error:  # noqa: BLE001 - the report matters more than this file
        print(f"quorvel-assess: the OCSF findings were not written to {path}: {type(error).__name__}: {error}",
              file=sys.stderr, flush=True)
