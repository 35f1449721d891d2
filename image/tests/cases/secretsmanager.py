from datetime import datetime, timedelta, timezone

from cases import Case

REGION = "eu-west-1"
NOW = datetime.now(timezone.utc)


def rotation(session):
    client = session.client("secretsmanager", region_name=REGION)
    rotating = client.create_secret(Name="rotating", SecretString="v1",
                                    Description="O'Brien's \"db\"; drop table x; --\n\u202e")["ARN"]
    client.rotate_secret(SecretId="rotating", RotationRules={"AutomaticallyAfterDays": 30})
    static = client.create_secret(Name="static/api+key@vendor", SecretString="v1")["ARN"]
    return {rotating: "ok", static: "alarm"}


def _secret(name, created_days_ago, rotated_days_ago=None, accessed_days_ago=None, rotation=False):
    entry = {"ARN": f"arn:aws:secretsmanager:{REGION}:123456789012:secret:{name}-AbCdEf", "Name": name,
             "RotationEnabled": rotation, "CreatedDate": NOW - timedelta(days=created_days_ago)}
    if rotated_days_ago is not None:
        entry["LastRotatedDate"] = NOW - timedelta(days=rotated_days_ago)
    if accessed_days_ago is not None:
        # Secrets Manager gives the day of the last access, at midnight.
        day = (NOW - timedelta(days=accessed_days_ago)).replace(hour=0, minute=0, second=0, microsecond=0)
        entry["LastAccessedDate"] = day
    return entry


# moto dates every secret "now": the ages come stubbed.
AGES = {"secretsmanager": [("list_secrets", {"SecretList": [
    _secret("fresh", created_days_ago=10),
    _secret("rotated-lately", created_days_ago=400, rotated_days_ago=30, accessed_days_ago=1, rotation=True),
    _secret("rotation-failing", created_days_ago=400, rotated_days_ago=120, accessed_days_ago=200, rotation=True),
    _secret("never-rotated", created_days_ago=95, accessed_days_ago=85),
    _secret("never-read", created_days_ago=365),
]})]}

CASES = [
    Case("secretsmanager_secret_rotation_enabled", seed=rotation),
    Case("secretsmanager_secret_rotated_within_90_days", stubs=AGES, regions=(REGION,),
         expect={"secret:fresh-": "ok", "secret:rotated-lately-": "ok", "secret:rotation-failing-": "alarm",
                 "secret:never-rotated-": "alarm", "secret:never-read-": "alarm"}),
    Case("secretsmanager_secret_unused", stubs=AGES, regions=(REGION,),
         expect={"secret:fresh-": "ok", "secret:rotated-lately-": "ok", "secret:rotation-failing-": "alarm",
                 "secret:never-rotated-": "ok", "secret:never-read-": "alarm"}),
]
