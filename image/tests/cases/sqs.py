import json

from cases import Case

REGION = "eu-west-1"
ACCOUNT = "123456789012"


def _policy(queue, *statements):
    return json.dumps({"Version": "2012-10-17", "Statement": [
        dict(statement, Resource=f"arn:aws:sqs:{REGION}:{ACCOUNT}:{queue}") for statement in statements]})


def _queue(sqs, name, **attributes):
    url = sqs.create_queue(QueueName=name, Attributes=attributes)["QueueUrl"]
    return sqs.get_queue_attributes(QueueUrl=url, AttributeNames=["QueueArn"])["Attributes"]["QueueArn"]


def policies(session):
    sqs = session.client("sqs", region_name=REGION)
    return {
        _queue(sqs, "no-policy"): "ok",
        _queue(sqs, "open-queue", Policy=_policy("open-queue", {
            "Effect": "Allow", "Principal": "*", "Action": "sqs:*"})): "alarm",
        # StringNotEquals lets every other caller in: no limit.
        _queue(sqs, "not-us", Policy=_policy("not-us", {
            "Effect": "Allow", "Principal": {"AWS": ["*"]}, "Action": "sqs:SendMessage",
            "Condition": {"StringNotEquals": {"aws:SourceAccount": ACCOUNT}}})): "alarm",
        _queue(sqs, "from-topic", Policy=_policy("from-topic", {
            "Effect": "Allow", "Principal": {"Service": "sns.amazonaws.com"}, "Action": "sqs:SendMessage",
            "Condition": {"ArnEquals": {"aws:SourceArn": f"arn:aws:sns:{REGION}:{ACCOUNT}:orders"}}})): "ok",
        _queue(sqs, "deny-all", Policy=_policy("deny-all", {
            "Effect": "Deny", "Principal": "*", "Action": "sqs:*"})): "ok",
    }


def encryption(session):
    sqs = session.client("sqs", region_name=REGION)
    return {
        _queue(sqs, "sqs-managed", SqsManagedSseEnabled="true"): "ok",
        _queue(sqs, "kms-key", KmsMasterKeyId="alias/aws/sqs", SqsManagedSseEnabled="false"): "ok",
        _queue(sqs, "plain", SqsManagedSseEnabled="false"): "alarm",
    }


CASES = [
    Case("sqs_queue_policy_not_public", seed=policies),
    Case("sqs_queue_encrypted_at_rest", seed=encryption),
]
