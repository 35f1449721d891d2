"""SNS: topics, their access policy and their encryption at rest."""

from botocore.exceptions import ClientError

from . import resource_policy
from .table import REGIONAL, Table, columns


def topics(fetch):
    # ListTopics gives only ARNs; the policy and the key are attributes.
    client = fetch.client()

    def row(topic):
        arn = topic["TopicArn"]
        try:
            attributes = client.get_topic_attributes(TopicArn=arn)["Attributes"]
        except ClientError as error:
            if error.response["Error"]["Code"] != "NotFound":  # deleted since the listing
                fetch.resource_failed(arn, error)
            return []
        policy = resource_policy.parse(attributes.get("Policy"))
        return [{
            "arn": arn,
            "topic_name": arn.rsplit(":", 1)[-1],
            "display_name": attributes.get("DisplayName"),
            "owner": attributes.get("Owner"),
            "fifo_topic": attributes.get("FifoTopic") == "true",
            "kms_master_key_id": attributes.get("KmsMasterKeyId") or None,
            "policy": policy,
            "public_statements": resource_policy.public_statements(policy),
        }]

    yield from fetch.each(fetch.paginate("list_topics", "Topics"), row)


TABLES = [
    Table(
        name="aws_sns_topic",
        service="sns",
        scope=REGIONAL,
        description="Topics: their access policy (and the statements that let anyone act) and their KMS key.",
        columns=columns("arn", "topic_name", "display_name", "owner", ("fifo_topic", "boolean"),
                        "kms_master_key_id", ("policy", "jsonb"), ("public_statements", "jsonb")),
        fetch=topics,
        calls=("ListTopics", "GetTopicAttributes"),
    ),
]
