"""The search of instance user data for credentials: what counts as one,
what does not, the packings cloud-init accepts, and that the inventory
keeps the verdict but never the data or the secret."""

import base64
import gzip

import pytest

from quorvel_assess.collectors.ec2 import MAX_UNPACKED, scan_user_data

from conftest import collect_tables


def encoded(data) -> str:
    return base64.b64encode(data.encode() if isinstance(data, str) else data).decode()


def kinds(data) -> list:
    return [(s["kind"], s["where"]) for s in scan_user_data(encoded(data))["secrets"]]


def multipart(*parts) -> str:
    """A MIME multi-part archive as cloud-init's write-mime-multipart makes it."""
    body = ['Content-Type: multipart/mixed; boundary="==BOUNDARY=="', "MIME-Version: 1.0", ""]
    for content_type, payload in parts:
        body += ["--==BOUNDARY==", f'Content-Type: {content_type}; charset="us-ascii"',
                 "Content-Transfer-Encoding: base64", "", base64.b64encode(payload.encode()).decode(), ""]
    return "\n".join(body + ["--==BOUNDARY==--", ""])


@pytest.mark.parametrize("data, expected", [
    ("#!/bin/sh\nexport AWS_ACCESS_KEY_ID=AKIAQWERTYUIOPASDFGH\n", [("aws_access_key_id", "line 2")]),
    ("aws configure set aws_access_key_id ASIAQWERTYUIOPASDFGH", [("aws_temporary_access_key_id", "line 1")]),
    ("[default]\naws_secret_access_key = wJalrXUtnFEMIK7MDENGbPxRfiCYzzzzzzzzzzzz\n",
     [("secret_assignment", "line 2")]),
    ('{"db": {"password": "correct horse battery", "api_key":"0123456789abcdef"}}',
     [("secret_assignment", "line 1"), ("secret_assignment", "line 1")]),
    ("write_files:\n  - content: |\n      -----BEGIN OPENSSH PRIVATE KEY-----\n      b3BlbnNzaC1rZXk\n",
     [("private_key", "line 3")]),
    (multipart(("text/cloud-config", "#cloud-config\nruncmd: [true]\n"),
               ("text/x-shellscript", "#!/bin/sh\nTOKEN=AKIAQWERTYUIOPASDFGH\n")),
     [("aws_access_key_id", "line 2 of part 2")]),
    (gzip.compress(b"#!/bin/sh\nexport DB_PASSWORD='Tr0ub4dor&3xyz'\n"), [("secret_assignment", "line 2")]),
], ids=["key-id", "temporary-key-id", "secret-key", "json", "private-key", "multipart", "gzip"])
def test_credentials_are_found_where_they_are(data, expected):
    assert kinds(data) == expected


@pytest.mark.parametrize("data", [
    "#!/bin/sh\n# AWS documentation key: AKIAIOSFODNN7EXAMPLE\n",
    "DB_PASSWORD=$(aws secretsmanager get-secret-value --secret-id prod/db --query SecretString)\n",
    "password: ${DB_PASSWORD}\napi_key: '{{ resolve:ssm:/app/key }}'\n",
    "secret_name=prod/db/credentials\ntoken_file=/var/run/secrets/token\nsecret_arn=arn:aws:secretsmanager:x\n",
    "#cloud-config\nssh_pwauth: false\nusers:\n  - lock_passwd: true\n    passwd: $6$rounds=4096$saltsalt$hash\n",
    "PasswordAuthentication no\npassword=short\n",
    "instance-id: AKIAQWERTYUIOPASDFGHJ\n",  # 21 characters: no key ID
    "-----BEGIN CERTIFICATE-----\nMIIB\n-----END CERTIFICATE-----\n",
], ids=["documentation-key", "secret-store", "references", "pointers", "cloud-config", "no-literal", "too-long",
        "certificate"])
def test_what_only_mentions_a_credential_is_no_finding(data):
    assert kinds(data) == []


def test_the_verdict_names_the_key_but_never_holds_the_secret():
    result = scan_user_data(encoded("AKIAQWERTYUIOPASDFGH\nexport SECRET_TOKEN=hunter2hunter2\n"))
    shown = repr(result)
    assert "QWERTYUIOPASDFGH" not in shown and "hunter2" not in shown, shown
    assert [s["detail"] for s in result["secrets"]] == [
        "an AWS access key ID (AKIA…DFGH) on line 1", "a literal value assigned to SECRET_TOKEN on line 2"]


@pytest.mark.parametrize("value, expected", [
    (None, {"has_user_data": False, "readable": True}),
    ("", {"has_user_data": False, "readable": True}),
    ("not base64!", {"has_user_data": True, "readable": False}),
    (encoded(b"\x1f\x8b\x08\x00broken gzip"), {"has_user_data": True, "readable": False}),
    (encoded(bytes(range(256))), {"has_user_data": True, "readable": True}),
], ids=["none", "empty", "not-base64", "broken-gzip", "binary"])
def test_missing_and_unreadable_user_data(value, expected):
    result = scan_user_data(value)
    assert {k: result[k] for k in expected} == expected and result["secrets"] == [], result


def test_a_gzip_bomb_is_read_only_up_to_the_limit():
    bomb = gzip.compress(b"A" * (4 * MAX_UNPACKED) + b"\nAKIAQWERTYUIOPASDFGH\n")
    assert scan_user_data(encoded(bomb))["secrets"] == []  # the key lies beyond what is read


def test_the_inventory_keeps_the_verdict_not_the_user_data(db, aws):
    ec2 = aws.client("ec2", region_name="eu-west-1")
    image = ec2.describe_images(Owners=["amazon"])["Images"][0]["ImageId"]
    script = "#!/bin/sh\nexport AWS_ACCESS_KEY_ID=AKIAQWERTYUIOPASDFGH\nexport DB_PASSWORD=hunter2hunter2\n"
    leaky = ec2.run_instances(ImageId=image, MinCount=1, MaxCount=1, UserData=script)["Instances"][0]["InstanceId"]
    gone = ec2.run_instances(ImageId=image, MinCount=1, MaxCount=1, UserData=script)["Instances"][0]["InstanceId"]
    ec2.terminate_instances(InstanceIds=[gone])

    collection = collect_tables(db, aws, ["aws_ec2_instance_user_data"], regions=["eu-west-1"])

    assert not collection.errors, collection.errors
    rows = db.execute("select instance_id, to_jsonb(t)::text from aws_ec2_instance_user_data t").fetchall()
    assert [r[0] for r in rows] == [leaky], "terminated instances are not asked for their user data"
    stored = rows[0][1]
    for secret in ("QWERTYUIOPASDFGH", "hunter2", encoded(script)[:24], "#!/bin/sh"):
        assert secret not in stored, f"the inventory holds {secret!r}: {stored}"
    assert "AKIA…DFGH" in stored and "DB_PASSWORD" in stored, stored
