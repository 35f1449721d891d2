"""The dashboard: a read-only web view of one package's newest assessment,
served on port 9194 of the container by the unprivileged account quorvel.

    python3 -m quorvel_assess.dashboard /mods/<package>

Pages: the findings by status, severity and control (/), one control's
findings (/control/<id>), the changes since the previous run (/changes,
/changes.json), the accepted risks (/accepted), the run and its collection
(/run), how to reach the database (/database), and the findings as CSV,
JSON or OCSF (/findings.csv, /findings.json, /findings.ocsf.json); the
findings and the changes are filtered by the same query parameters
(status, severity, region). Standard library only: no script, no external
asset, so that it works offline and under a strict Content-Security-Policy.
"""
