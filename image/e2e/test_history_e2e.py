"""Findings over time on real engines: two runs with the account changed in
between give the right changes on the page, in /changes.json and in SQL;
the exceptions file's current, expired and stale entries give exactly the
rows they promise, a malformed file one error row and no acceptance; the
OCSF output validates against the shipped schema subset."""

import json
import re

from conftest import CONTAINER, TEST_IMAGE, chromium, describe, http_get, reader_password, run

PACKAGE = "aws-top-10"
SCHEMA_PATH = "/usr/lib/quorvel-assess/tests/ocsf/compliance_finding-1.1.0.schema.json"
VALIDATE = f"""
import json, sys, jsonschema
schema = json.load(open({SCHEMA_PATH!r}))
events = json.load(sys.stdin)
errors = [f"{{'/'.join(map(str, e.absolute_path))}}: {{e.message}}" for e in
          jsonschema.Draft202012Validator(schema).iter_errors(events)]
print("\\n".join(errors) or f"valid: {{len(events)}} events")
sys.exit(1 if errors else 0)
"""
# Between the runs: bob gets an MFA device (a finding fixed), erin signs in
# without one (a new finding), the public queue is deleted (resolved).
CHANGE_ACCOUNT = """
import sys, boto3
endpoint = sys.argv[1]
session = boto3.Session(aws_access_key_id="AKIAIOSFODNN7EXAMPLE", aws_secret_access_key="demo-secret",
                        region_name="us-east-1")
iam = session.client("iam", endpoint_url=endpoint)
serial = iam.create_virtual_mfa_device(VirtualMFADeviceName="bob")["VirtualMFADevice"]["SerialNumber"]
iam.enable_mfa_device(UserName="bob", SerialNumber=serial, AuthenticationCode1="123456", AuthenticationCode2="654321")
iam.create_user(UserName="erin")
iam.create_login_profile(UserName="erin", Password="Demo-Password-1!")
sqs = session.client("sqs", endpoint_url=endpoint)
sqs.delete_queue(QueueUrl=sqs.get_queue_url(QueueName="demo-open-queue")["QueueUrl"])
"""


def exceptions_file(seeded) -> str:
    return f"""# accepted risks of the e2e account
[[exception]]
control = "s3_bucket_policy_not_public"
resource = "arn:aws:s3:::{seeded["bucket_demo-public-assets"]}"
reason = "Public website content"
owner = "web-team@example.com"
expires = 2999-06-30

[[exception]]
control = "kms_key_rotation_*"
resource = "*{seeded["key_static"]}"
reason = "Legacy key, rotation planned"
owner = "platform@example.com"
expires = 2020-01-31

[[exception]]
control = "ebs_volume_encrypted"
resource = "*vol-retired*"
reason = "Retired volume"
owner = "storage@example.com"
expires = 2999-01-01
"""


def tool_ok(account, *args):
    result = account.tool(*args)
    assert result.returncode == 0, describe(result)
    return account.report(PACKAGE)


def table(rows) -> str:
    return "\n".join(f"{r['status']:6} {r['control_id']:45} {r['resource']}  {r['reason']}" for r in rows)


def file_rows(rows) -> list:
    return [r for r in rows if r["control_id"] == "exceptions.toml"]


def psql(account, query: str) -> list:
    password = reader_password(account.engine)
    result = run(["psql", "-X", "-A", "-t", "-F", "|", "-h", "127.0.0.1", "-p", "9193", "-U", "quorvel",
                  "-d", "quorvel", "-c", query], env={"PGPASSWORD": password, "PATH": "/usr/bin:/bin", "PGCONNECT_TIMEOUT": "10"})
    assert result.returncode == 0, describe(result)
    return [tuple(line.split("|")) for line in result.stdout.splitlines() if line]


def validate_ocsf(account, text: str) -> None:
    checked = run([account.engine.binary, "run", "--rm", "-i", "--network", "none", TEST_IMAGE, "python3", "-c",
                   VALIDATE], input=text)
    assert checked.returncode == 0, describe(checked)


def keys(items) -> set:
    return {(i["control_id"], i["resource"], i["status"], i.get("previous_status")) for i in items}


def test_two_runs_accepted_risks_and_ocsf(account, tmp_path):
    seeded = account.seeded
    bob = f"arn:aws:iam::123456789012:user/{seeded['user_bob'].split('/')[-1]}"
    first = tool_ok(account, "run", "--profile", "e2e", "--package", PACKAGE)
    assert not file_rows(first), table(first)
    status, body, _ = http_get("/")
    assert status == 200 and "is the first finished run of this package" in body, body[:3000]

    changed = account.engine("run", "--rm", TEST_IMAGE, "python3", "-c", CHANGE_ACCOUNT, account.endpoint)
    assert changed.returncode == 0, describe(changed)
    rules = account.home / ".aws" / "quorvel" / "exceptions.toml"
    rules.parent.mkdir()
    rules.write_text(exceptions_file(seeded))
    second = tool_ok(account, "package", PACKAGE)
    shown = table(second)

    # The current entry: the public bucket's alarm is accepted.
    (accepted,) = [r for r in second if r["control_id"] == "s3_bucket_policy_not_public"
                   and seeded["bucket_demo-public-assets"] in r["resource"]]
    assert accepted["status"] == "skip", shown
    for part in ("Accepted risk", "web-team@example.com", "2999-06-30", "line 2", "Original finding: alarm:"):
        assert part in accepted["reason"], accepted
    assert accepted["reason"].startswith("Accepted risk"), accepted
    # The expired entry: the static key stays an alarm and says so.
    (lapsed,) = [r for r in second if r["control_id"] == "kms_key_rotation_enabled"
                 and seeded["key_static"] in r["resource"]]
    assert lapsed["status"] == "alarm" and "expired on 2020-01-31" in lapsed["reason"], shown
    # The stale entry: one info row, and the file gives no other row.
    (stale,) = file_rows(second)
    assert stale["status"] == "info" and "line 16" in stale["reason"] and "Stale exception" in stale["reason"], shown
    assert sum(r["reason"].startswith("Accepted risk") for r in second) == 1, shown

    # The changes, in JSON, on the page and in SQL.
    status, body, _ = http_get("/changes.json")
    assert status == 200, body
    document = json.loads(body)
    assert list(document) == ["previous_run", "run", "new", "resolved", "changed"], document
    new, resolved, changes = keys(document["new"]), keys(document["resolved"]), keys(document["changed"])
    summary = json.dumps(document, indent=1)[:6000]
    assert ("iam_user_console_mfa", "arn:aws:iam::123456789012:user/erin", "alarm", None) in new, summary
    assert ("exceptions.toml", "~/.aws/quorvel/exceptions.toml", "info", None) in new, summary
    assert all("user/erin" in r or c == "exceptions.toml" for c, r, _, _ in new), summary
    assert ("sqs_queue_policy_not_public", next(r for c, r, _, _ in resolved if c == "sqs_queue_policy_not_public"),
            "alarm", None) in resolved, summary
    assert all("demo-open-queue" in r for _, r, _, _ in resolved), summary
    assert ("iam_user_console_mfa", bob, "ok", "alarm") in changes, summary
    assert ("s3_bucket_policy_not_public", accepted["resource"], "skip", "alarm") in changes, summary
    assert all(s != "error" for _, _, s, _ in new | changes), summary

    page = chromium("--dump-dom", "http://127.0.0.1:9194/changes")
    assert page.returncode == 0, describe(page)
    for fragment in ("user/erin", bob, "demo-open-queue", 'id="resolved"'):
        assert fragment in page.stdout, page.stdout[:4000]
    home = chromium("--dump-dom", "http://127.0.0.1:9194/")
    assert re.search(r'href="/changes#new"><div class="n">\d+</div>', home.stdout), home.stdout[:4000]
    status, body, _ = http_get("/accepted")
    assert status == 200 and "web-team@example.com" in body and "stale" in body and "expired" in body, body[:4000]

    sql = psql(account, "select change, control_id, resource, status, coalesce(previous_status, '')"
               " from assessment.finding_change where run_id = (select max(run_id) from assessment.run where package = 'aws-top-10'"
               " and status = 'completed') and change <> 'unchanged'")
    by_kind = {kind: {(c, r, s, p or None) for k, c, r, s, p in sql if k == kind}
               for kind in ("new", "resolved", "changed")}
    # In the JSON a resolved finding has no previous status; in SQL it has its last one.
    assert by_kind["new"] == new and by_kind["changed"] == changes, sql
    assert {(c, r, s, None) for c, r, s, _ in by_kind["resolved"]} == resolved, sql

    # OCSF: the file beside the report and the dashboard's download.
    copied = tmp_path / "report.ocsf.json"
    account.engine("cp", f"{CONTAINER}:/mods/{PACKAGE}.ocsf.json", str(copied), check=True)
    validate_ocsf(account, copied.read_text())
    status, body, _ = http_get("/findings.ocsf.json")
    assert status == 200, body
    validate_ocsf(account, body)
    events = json.loads(body)
    suppressed = [e for e in events if e["status"] == "Suppressed"]
    assert [e["compliance"]["control"] for e in suppressed] == ["s3_bucket_policy_not_public"], suppressed

    # A malformed file: one error row naming the file and the line, and the
    # run as if there were no file.
    rules.write_text(exceptions_file(seeded).replace("expires = 2999-06-30", 'expires = "2999-06-30"'))
    third = tool_ok(account, "package", PACKAGE)
    (broken,) = file_rows(third)
    assert broken["status"] == "error", table(third)
    assert "~/.aws/quorvel/exceptions.toml" in broken["reason"] and "line 7" in broken["reason"], broken
    assert not any(r["reason"].startswith("Accepted risk") or "expired on" in r["reason"] for r in third), table(third)
    again = [r for r in third if r["control_id"] == "s3_bucket_policy_not_public"
             and seeded["bucket_demo-public-assets"] in r["resource"]]
    assert [r["status"] for r in again] == ["alarm"], table(third)
    rules.unlink()
