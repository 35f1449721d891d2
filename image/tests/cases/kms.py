import datetime
import json

from cases import Case

ACCOUNT = "123456789012"


def _key(session, region, description, **options):
    kms = session.client("kms", region_name=region)
    return kms, kms.create_key(Description=description, **options)["KeyMetadata"]["KeyId"]


def rotation(session):
    kms, rotated = _key(session, "eu-west-1", "rotated")
    kms.enable_key_rotation(KeyId=rotated)
    _, unrotated = _key(session, "us-east-1", "unrotated, \"quoted\" and ' -- hostile\u202e")
    return {rotated: "ok", unrotated: "alarm"}


def scheduled_deletion(session):
    kms, doomed = _key(session, "eu-west-1", "doomed")
    kms.schedule_key_deletion(KeyId=doomed, PendingWindowInDays=7)
    _, kept = _key(session, "us-east-1", "kept")
    return {doomed: "alarm", kept: "ok"}


def _policy(*statements):
    return json.dumps({"Version": "2012-10-17", "Statement": [
        {"Sid": "Owner", "Effect": "Allow", "Principal": {"AWS": f"arn:aws:iam::{ACCOUNT}:root"}, "Action": "kms:*",
         "Resource": "*"}, *statements]})


def _everyone(action, **extra):
    return dict({"Effect": "Allow", "Principal": {"AWS": "*"}, "Action": action, "Resource": "*"}, **extra)


def key_policies(session):
    kms, default = _key(session, "eu-west-1", "default policy")
    _, public = _key(session, "eu-west-1", "public")
    kms.put_key_policy(KeyId=public, PolicyName="default", Policy=_policy(_everyone(["kms:Decrypt"])))
    _, caller_account = _key(session, "eu-west-1", "caller account")
    kms.put_key_policy(KeyId=caller_account, PolicyName="default", Policy=_policy(_everyone(
        ["kms:Encrypt", "kms:Decrypt"], Condition={"StringEquals": {"kms:CallerAccount": ACCOUNT,
                                                                    "kms:ViaService": "s3.eu-west-1.amazonaws.com"}})))
    # kms:ViaService alone lets any account call through S3.
    us = session.client("kms", region_name="us-east-1")
    via_service = us.create_key(Description="via service")["KeyMetadata"]["KeyId"]
    us.put_key_policy(KeyId=via_service, PolicyName="default", Policy=_policy(_everyone(
        "kms:Decrypt", Condition={"StringEquals": {"kms:ViaService": "s3.us-east-1.amazonaws.com"}})))
    return {default: "ok", public: "alarm", caller_account: "ok", via_service: "alarm"}


def _metadata(key_id, manager="CUSTOMER", spec="SYMMETRIC_DEFAULT", usage="ENCRYPT_DECRYPT", origin="AWS_KMS",
              state="Enabled"):
    arn = f"arn:aws:kms:eu-west-1:{ACCOUNT}:key/{key_id}"
    metadata = {"KeyId": key_id, "Arn": arn, "KeyManager": manager, "KeySpec": spec, "KeyUsage": usage,
                "Origin": origin, "KeyState": state, "Enabled": state == "Enabled", "Description": key_id}
    if state == "PendingDeletion":
        metadata["DeletionDate"] = datetime.datetime(2030, 1, 1, tzinfo=datetime.timezone.utc)
    return {"KeyMetadata": metadata}


def _listed(*key_ids):
    return {"Keys": [{"KeyId": k, "KeyArn": f"arn:aws:kms:eu-west-1:{ACCOUNT}:key/{k}"} for k in key_ids],
            "Truncated": False}


# Rotation is asked only about enabled customer managed symmetric keys with
# material from KMS: a call about any other key would find no stubbed answer.
ROTATION_SCOPE = {"kms": [
    ("list_keys", _listed("aws-managed", "rotating", "signing", "doomed", "imported", "disabled", "static", "hidden")),
    ("describe_key", _metadata("aws-managed", manager="AWS")),
    ("describe_key", _metadata("rotating")),
    ("describe_key", _metadata("signing", spec="RSA_2048", usage="SIGN_VERIFY")),
    ("describe_key", _metadata("doomed", state="PendingDeletion")),
    ("describe_key", _metadata("imported", origin="EXTERNAL")),
    ("describe_key", _metadata("disabled", state="Disabled")),
    ("describe_key", _metadata("static")),
    ("describe_key", Exception("AccessDeniedException", "The key policy does not allow kms:DescribeKey")),
    ("get_key_rotation_status", {"KeyRotationEnabled": True, "RotationPeriodInDays": 180}),
    ("get_key_rotation_status", {"KeyRotationEnabled": False}),
]}

CASES = [
    Case("kms_key_rotation_enabled", seed=rotation),
    Case("kms_key_rotation_enabled", name="scope", stubs=ROTATION_SCOPE, regions=("eu-west-1",),
         expect={"key/rotating": "ok", "key/static": "alarm", "key/hidden": "error"}),
    Case("kms_key_not_scheduled_for_deletion", seed=scheduled_deletion),
    Case("kms_key_policy_not_public", seed=key_policies),
]
