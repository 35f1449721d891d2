import json

from cases import Case

REGION = "eu-west-1"
ACCOUNT = "123456789012"


def _policy(topic, *statements):
    return json.dumps({"Version": "2012-10-17", "Statement": [
        dict(statement, Resource=f"arn:aws:sns:{REGION}:{ACCOUNT}:{topic}") for statement in statements]})


def policies(session):
    sns = session.client("sns", region_name=REGION)
    # moto's default policy, like AWS's, lets anyone act on condition that
    # AWS:SourceOwner is the account: not public.
    default = sns.create_topic(Name="default-policy")["TopicArn"]
    open_topic = sns.create_topic(Name="open-topic", Attributes={"Policy": _policy(
        "open-topic", {"Sid": "anyone-subscribes", "Effect": "Allow", "Principal": {"AWS": "*"},
                       "Action": ["SNS:Subscribe", "SNS:Receive"]})})["TopicArn"]
    tls_only = sns.create_topic(Name="tls-only", Attributes={"Policy": _policy(
        "tls-only", {"Effect": "Allow", "Principal": "*", "Action": "SNS:Publish",
                     "Condition": {"Bool": {"aws:SecureTransport": "true"}}})})["TopicArn"]
    from_bucket = sns.create_topic(Name="from-bucket", Attributes={"Policy": _policy(
        "from-bucket", {"Effect": "Allow", "Principal": {"Service": "s3.amazonaws.com"}, "Action": "SNS:Publish",
                        "Condition": {"ArnLike": {"aws:SourceArn": "arn:aws:s3:::uploads"}}},
        {"Effect": "Allow", "Principal": "*", "Action": "SNS:Publish",
         "Condition": {"StringEquals": {"aws:PrincipalOrgID": "o-a1b2c3d4e5"}}})})["TopicArn"]
    return {default: "ok", open_topic: "alarm", tls_only: "alarm", from_bucket: "ok"}


def encryption(session):
    sns = session.client("sns", region_name=REGION)
    sealed = sns.create_topic(Name="sealed", Attributes={"KmsMasterKeyId": "alias/aws/sns"})["TopicArn"]
    plain = sns.create_topic(Name="plain", Tags=[{"Key": "owner", "Value": "O'Brien\"; --\n\u202e"}])["TopicArn"]
    return {sealed: "ok", plain: "alarm"}


CASES = [
    Case("sns_topic_policy_not_public", seed=policies),
    Case("sns_topic_encrypted_at_rest", seed=encryption),
]
