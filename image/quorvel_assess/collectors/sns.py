"""SNS: topics, their access policy, their encryption at rest, and who
receives what they publish."""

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


def topic_subscriptions(fetch):
    """One row per topic: how many subscriptions deliver its messages. A
    subscription's endpoint (an address, a webhook URL with its token) is
    not kept: the count and the protocols say enough."""
    client = fetch.client()

    def row(topic):
        confirmed, pending, protocols = 0, 0, set()
        try:
            pages = client.get_paginator("list_subscriptions_by_topic").paginate(TopicArn=topic["arn"])
            for subscription in (s for page in pages for s in page.get("Subscriptions", [])):
                # Until its endpoint confirms, a subscription's ARN is "PendingConfirmation".
                if str(subscription.get("SubscriptionArn", "")).startswith("arn:"):
                    confirmed += 1
                    protocols.add(subscription.get("Protocol") or "unknown")
                else:
                    pending += 1
        except ClientError as error:
            if error.response["Error"]["Code"] != "NotFound":  # deleted since the listing
                fetch.resource_failed(topic["arn"], error)
            return []
        return [{"topic_arn": topic["arn"], "confirmed": confirmed, "pending": pending,
                 "protocols": sorted(protocols)}]

    yield from fetch.each(fetch.parent_rows, row)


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
    Table(
        name="aws_sns_topic_subscriptions",
        service="sns",
        scope=REGIONAL,
        parent="aws_sns_topic",
        description="One row per topic whose subscriptions could be listed: the confirmed and pending "
                    "subscriptions and the protocols of the confirmed ones (endpoints are not kept).",
        columns=columns("topic_arn", ("confirmed", "integer"), ("pending", "integer"), ("protocols", "text[]")),
        fetch=topic_subscriptions,
        calls=("ListSubscriptionsByTopic",),
    ),
]
