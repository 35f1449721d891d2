from cases import Case

ACCOUNT = "123456789012"


def retention(session):
    logs = session.client("logs", region_name="eu-west-1")
    logs.create_log_group(logGroupName="/app/kept-90-days")
    logs.put_retention_policy(logGroupName="/app/kept-90-days", retentionInDays=90)
    session.client("logs", region_name="us-east-1").create_log_group(logGroupName="/app/#kept_forever.-")
    return {"log-group:/app/kept-90-days": "ok", "log-group:/app/#kept_forever.-": "alarm"}


def kms(session):
    key = session.client("kms", region_name="eu-west-1").create_key(Description="logs")["KeyMetadata"]["Arn"]
    logs = session.client("logs", region_name="eu-west-1")
    logs.create_log_group(logGroupName="/secure/with-key", kmsKeyId=key)
    logs.create_log_group(logGroupName="/plain/without-key")
    return {"log-group:/secure/with-key": "ok", "log-group:/plain/without-key": "alarm"}


CASES = [
    Case("logs_log_group_retention_set", seed=retention),
    Case("logs_log_group_encrypted_with_kms", seed=kms),
]
