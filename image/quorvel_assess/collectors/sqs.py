"""SQS: queues, their access policy and their encryption at rest."""

from botocore.exceptions import ClientError

from . import resource_policy
from .table import REGIONAL, Table, columns

# A queue deleted since the listing (the JSON protocol's code, and the
# query protocol's).
_GONE = {"QueueDoesNotExist", "AWS.SimpleQueueService.NonExistentQueue"}


def queues(fetch):
    # ListQueues gives only URLs; everything else is an attribute.
    client = fetch.client()

    def row(url):
        name = url.rstrip("/").rsplit("/", 1)[-1]
        arn = fetch.arn("sqs", name)
        try:
            attributes = client.get_queue_attributes(QueueUrl=url, AttributeNames=["All"])["Attributes"]
        except ClientError as error:
            if error.response["Error"]["Code"] not in _GONE:
                fetch.resource_failed(arn, error)
            return []
        policy = resource_policy.parse(attributes.get("Policy"))
        return [{
            "arn": attributes.get("QueueArn", arn),
            "queue_name": name,
            "queue_url": url,
            "fifo_queue": attributes.get("FifoQueue") == "true",
            "kms_master_key_id": attributes.get("KmsMasterKeyId") or None,
            "sqs_managed_sse_enabled": attributes.get("SqsManagedSseEnabled") == "true",
            "policy": policy,
            "public_statements": resource_policy.public_statements(policy),
        }]

    yield from fetch.each(fetch.paginate("list_queues", "QueueUrls"), row)


TABLES = [
    Table(
        name="aws_sqs_queue",
        service="sqs",
        scope=REGIONAL,
        description="Queues: their access policy (and the statements that let anyone act) and their encryption "
                    "at rest (SQS managed keys or a KMS key).",
        columns=columns("arn", "queue_name", "queue_url", ("fifo_queue", "boolean"), "kms_master_key_id",
                        ("sqs_managed_sse_enabled", "boolean"), ("policy", "jsonb"), ("public_statements", "jsonb")),
        fetch=queues,
        calls=("ListQueues", "GetQueueAttributes"),
    ),
]
