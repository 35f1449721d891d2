from cases import Case

REGION = "eu-west-1"


def _table(session, name, **settings):
    client = session.client("dynamodb", region_name=REGION)
    return client.create_table(TableName=name, BillingMode="PAY_PER_REQUEST",
                               AttributeDefinitions=[{"AttributeName": "pk", "AttributeType": "S"}],
                               KeySchema=[{"AttributeName": "pk", "KeyType": "HASH"}],
                               Tags=[{"Key": "team", "Value": "O'Brien\"; --\n\u202e"}],
                               **settings)["TableDescription"]["TableArn"]


def point_in_time_recovery(session):
    client = session.client("dynamodb", region_name=REGION)
    recoverable = _table(session, "recoverable")
    client.update_continuous_backups(TableName="recoverable",
                                     PointInTimeRecoverySpecification={"PointInTimeRecoveryEnabled": True})
    unrecoverable = _table(session, "unrecoverable")
    return {recoverable: "ok", unrecoverable: "alarm"}


def deletion_protection(session):
    return {_table(session, "guarded", DeletionProtectionEnabled=True): "ok",
            _table(session, "unguarded", DeletionProtectionEnabled=False): "alarm"}


def encryption(session):
    key = f"arn:aws:kms:{REGION}:123456789012:key/0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0"
    return {_table(session, "own-key", SSESpecification={"Enabled": True, "SSEType": "KMS",
                                                          "KMSMasterKeyId": key}): "ok",
            _table(session, "aws-owned-key"): "alarm"}


CASES = [
    Case("dynamodb_table_point_in_time_recovery", seed=point_in_time_recovery),
    Case("dynamodb_table_deletion_protection", seed=deletion_protection),
    Case("dynamodb_table_encrypted_with_kms_key", seed=encryption),
]
