"""A finding: one control's verdict on one resource. The report, the
database and the dashboard all speak in findings."""

from dataclasses import dataclass, fields

# The verdicts a control can give.
STATUSES = ("ok", "alarm", "error", "skip", "info")
SEVERITIES = ("critical", "high", "medium", "low", "info")


# Rows the engine itself adds to a report, under control ids of their own:
# a manifest it cannot read, a region an organisation's policy shuts, the
# user's exceptions file (malformed, or an entry gone stale).
MANIFEST_PROBLEM = "package.toml"
REGION_EXCLUDED = "region_excluded"
EXCEPTIONS_FILE = "exceptions.toml"
ASSESSMENT_NOTES = (MANIFEST_PROBLEM, REGION_EXCLUDED, EXCEPTIONS_FILE)


@dataclass(frozen=True)
class Finding:
    package: str
    control_id: str
    control_title: str
    severity: str
    status: str
    reason: str
    resource: str
    region: str
    account_id: str


# The report's columns, in order: the field names of Finding.
COLUMNS = tuple(f.name for f in fields(Finding))
