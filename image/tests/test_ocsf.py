"""The OCSF events of a run: valid against the shipped schema subset, one per
finding identity with a uid that survives from run to run, statuses and
severities mapped as documented, and the file beside the report."""

import json
from datetime import datetime, timedelta, timezone
from pathlib import Path

import jsonschema
import pytest

from quorvel_assess import ocsf, packages
from quorvel_assess.findings import Finding

from conftest import ACCOUNT

SCHEMA = json.loads((Path(__file__).parent / "ocsf" / "compliance_finding-1.1.0.schema.json").read_text())
START = datetime(2026, 3, 10, 8, 0, tzinfo=timezone.utc)
END = START + timedelta(minutes=3)


def validate(events):
    """Fails with every schema error, each with where it is."""
    validator = jsonschema.Draft202012Validator(SCHEMA)
    problems = [f"{'/'.join(map(str, e.absolute_path))}: {e.message}" for e in validator.iter_errors(events)]
    assert not problems, "\n".join(problems)
    for event in events:
        assert event["type_uid"] == event["class_uid"] * 100 + event["activity_id"], event


def package(**mappings):
    control = packages.Control(id="s3_public", title="No public bucket", severity="high",
                               description="A bucket policy open to everyone.", remediation="Remove the statement.")
    for name, ids in mappings.items():
        setattr(control, name, ids)
    manual = packages.Control(id="review", title="Review runbooks", severity="low", manual="Review them.")
    return packages.Package(name="pkg", directory=Path("/mods/pkg"), title="The package",
                            controls=[control, manual])


def row(status, resource="arn:aws:s3:::bucket-a", reason="why", control_id="s3_public", severity="high",
        region="eu-west-1"):
    return Finding("pkg", control_id, "No public bucket", severity, status, reason, resource, region, ACCOUNT)


def events_of(findings, accepted=None, first_seen=None, **mappings):
    evidence = ocsf.Evidence(package(**mappings), findings, ocsf.RunFacts(7, START, END), accepted or {},
                             first_seen or {})
    events = ocsf.build(evidence)
    validate(events)
    return events


# (our status, accepted?, compliance status_id, finding status_id, severity_id)
MAPPING = [
    ("ok", False, 1, 4, 1),
    ("alarm", False, 3, 1, 4),
    ("skip", True, 3, 3, 4),  # an accepted risk: still failing, suppressed
    ("error", False, 0, 1, 4),
    ("info", False, 99, 1, 4),
    ("skip", False, 99, 99, 1),
]


@pytest.mark.parametrize("status, accepted, compliance_id, status_id, severity_id", MAPPING,
                         ids=[f"{m[0]}{'-accepted' if m[1] else ''}" for m in MAPPING])
def test_statuses_map_to_compliance_and_finding_statuses(status, accepted, compliance_id, status_id, severity_id):
    acceptance = {0: ocsf.Accepted("web-team", "2027-06-30", 3)} if accepted else {}
    (event,) = events_of([row(status, reason="Accepted risk (…)" if accepted else "why")], acceptance)
    assert (event["compliance"]["status_id"], event["status_id"], event["severity_id"]) == \
        (compliance_id, status_id, severity_id), event
    assert event["unmapped"]["status"] == status
    assert ("accepted_risk" in event["unmapped"]) is accepted


def test_an_event_says_what_where_and_when():
    (event,) = events_of([row("alarm", reason="Principal * may read")])
    assert (event["class_uid"], event["category_uid"], event["metadata"]["version"]) == (2003, 2, "1.1.0")
    assert event["compliance"]["control"] == "s3_public" and event["finding_info"]["title"] == "No public bucket"
    assert event["resources"] == [{"uid": "arn:aws:s3:::bucket-a", "type": "aws:s3:bucket", "region": "eu-west-1"}]
    assert event["cloud"] == {"provider": "AWS", "region": "eu-west-1",
                              "account": {"uid": ACCOUNT, "type_id": 10, "type": "AWS Account"}}
    assert event["time"] == int(END.timestamp() * 1000) == event["finding_info"]["last_seen_time"]
    assert event["finding_info"]["first_seen_time"] == event["time"]  # no history given: first seen now
    assert event["status_detail"] == "Principal * may read" == event["compliance"]["status_detail"]
    assert event["remediation"] == {"desc": "Remove the statement."}


def test_rows_of_one_identity_are_one_event_with_the_worst_status():
    events = events_of([row("ok", reason="443 is fine"), row("alarm", reason="22 is open"),
                        row("alarm", resource="arn:aws:s3:::bucket-b")])
    assert [e["resources"][0]["uid"] for e in events] == ["arn:aws:s3:::bucket-a", "arn:aws:s3:::bucket-b"]
    assert events[0]["unmapped"]["status"] == "alarm"
    assert events[0]["status_detail"] == "22 is open\n443 is fine"


def test_a_findings_uid_is_its_identity_and_nothing_else():
    first = events_of([row("alarm")])[0]["finding_info"]["uid"]
    later = ocsf.build(ocsf.Evidence(package(), [row("ok", reason="fixed")], ocsf.RunFacts(9, END, END)))
    assert later[0]["finding_info"]["uid"] == first  # another run, another status: the same finding
    others = {ocsf.finding_uid(key) for key in (("s3_public", "arn:aws:s3:::bucket-b", "eu-west-1", ACCOUNT),
                                                ("s3_public", "arn:aws:s3:::bucket-a", "us-east-1", ACCOUNT),
                                                ("s3_public", "arn:aws:s3:::bucket-a", "eu-west-1", "999999999999"),
                                                ("iam_mfa", "arn:aws:s3:::bucket-a", "eu-west-1", ACCOUNT),
                                                ("s3_public", "arn:aws:s3:::bucket-a", "", ACCOUNT))}
    assert first not in others and len(others) == 5
    # Whatever a resource's name holds, it cannot pass for another identity.
    assert ocsf.finding_uid(("c", 'r", "x', "y", "a")) != ocsf.finding_uid(("c", "r", 'x", "y', "a"))


def test_framework_mappings_become_standards_and_requirements():
    (mapped,) = events_of([row("alarm")], cis=["2.1.4"], security_hub=["S3.8"], well_architected=["SEC03-BP07"])
    assert mapped["compliance"]["standards"] == ["The package", "CIS AWS Foundations Benchmark v3.0.0",
                                                 "AWS Security Hub controls", "AWS Well-Architected Framework"]
    assert mapped["compliance"]["requirements"] == ["CIS 2.1.4", "Security Hub S3.8", "Well-Architected SEC03-BP07"]
    (plain,) = events_of([row("alarm")])
    assert plain["compliance"]["standards"] == ["The package"] and "requirements" not in plain["compliance"]


@pytest.mark.parametrize("resource, kind", [
    ("arn:aws:s3:::bucket-a", "aws:s3:bucket"),
    ("arn:aws:iam::123456789012:user/path/bob", "aws:iam:user"),
    ("arn:aws:ec2:eu-west-1:123456789012:security-group/sg-1", "aws:ec2:security-group"),
    ("arn:aws:rds:eu-west-1:123456789012:db:prod", "aws:rds:db"),
    ("arn:aws:sqs:us-east-1:123456789012:orders", "aws:sqs:queue"),
    ("arn:aws:lambda:eu-west-1:123456789012:function:f", "aws:lambda:function"),
    ("arn:aws:::123456789012", "aws:account"),
    ("arn:aws:cloudtrail::123456789012", "aws:cloudtrail"),
    ("arn:aws-us-gov:kms:us-gov-west-1:123456789012:key/k", "aws:kms:key"),
    ("sg-0123", None),
    ("~/.aws/quorvel/exceptions.toml", None),
])
def test_resource_types_come_from_the_arn(resource, kind):
    assert ocsf.resource_type(resource) == kind


def test_events_without_account_region_or_resource_still_validate():
    events = events_of([Finding("pkg", "review", "Review runbooks", "low", "error", "the database is down",
                                "", "", "")])
    assert events[0]["cloud"] == {"provider": "AWS"} and "resources" not in events[0]


def test_the_file_is_replaced_whole_and_a_planted_link_is_not_followed(tmp_path):
    target = tmp_path / "victim"
    target.write_text("keep me")
    path = tmp_path / "pkg.ocsf.json"
    path.symlink_to(target)
    ocsf.write_atomically(path, b"[]")
    assert target.read_text() == "keep me"
    assert not path.is_symlink() and path.read_bytes() == b"[]" and path.stat().st_mode & 0o777 == 0o644
    assert [p.name for p in tmp_path.iterdir() if p.name.startswith(".")] == []
