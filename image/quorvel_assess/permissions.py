"""The IAM actions behind the API calls the collectors make: the source of
the least-privilege policy (tools/generate_policy.py) and of the hint that
an error row gives when AWS denies a call.

Most actions are the service's IAM prefix and the operation's name; the
exceptions below are AWS's, from each service's "Actions, resources and
condition keys" page in the IAM documentation.
"""

import json

# boto3 service name -> IAM action prefix, where they differ.
PREFIXES = {
    "elbv2": "elasticloadbalancing",
    "accessanalyzer": "access-analyzer",
    "s3control": "s3",
    "logs": "logs",
    "monitoring": "cloudwatch",
}

# (boto3 service name, operation) -> IAM action, where the action is not the
# operation's name.
ACTIONS = {
    ("s3", "ListBuckets"): "s3:ListAllMyBuckets",
    ("s3", "GetBucketEncryption"): "s3:GetEncryptionConfiguration",
    ("s3", "GetPublicAccessBlock"): "s3:GetBucketPublicAccessBlock",
    ("s3", "GetBucketLifecycleConfiguration"): "s3:GetLifecycleConfiguration",
    ("s3", "GetBucketReplication"): "s3:GetReplicationConfiguration",
    ("s3", "GetObjectLockConfiguration"): "s3:GetBucketObjectLockConfiguration",
    ("s3", "GetBucketOwnershipControls"): "s3:GetBucketOwnershipControls",
    ("s3", "GetBucketPolicyStatus"): "s3:GetBucketPolicyStatus",
    ("s3", "HeadBucket"): "s3:ListBucket",
    ("s3control", "GetPublicAccessBlock"): "s3:GetAccountPublicAccessBlock",
    # Asking who one is needs no permission.
    ("sts", "GetCallerIdentity"): None,
}


def iam_action(service: str, operation: str):
    """The IAM action an API call needs, or None when it needs none."""
    key = (service, operation)
    if key in ACTIONS:
        return ACTIONS[key]
    return f"{PREFIXES.get(service, service)}:{operation}"


# Calls the engine makes outside the collectors' tables: the region listing,
# the probe of each region (region_policy.py), signing in.
ENGINE_CALLS = {("ec2", "DescribeRegions"), ("ec2", "DescribeAvailabilityZones"), ("sts", "GetCallerIdentity")}


def all_calls(tables) -> set:
    calls = set(ENGINE_CALLS)
    for table in tables:
        calls |= table.api_calls
    return calls


def policy(tables) -> dict:
    """The least-privilege identity policy for collecting `tables`."""
    actions = sorted({a for service, op in all_calls(tables) if (a := iam_action(service, op))})
    return {
        "Version": "2012-10-17",
        "Statement": [{
            "Sid": "QuorvelInsightsReadOnlyAssessment",
            "Effect": "Allow",
            "Action": actions,
            "Resource": "*",
        }],
    }


def policy_text(tables) -> str:
    return json.dumps(policy(tables), indent=2) + "\n"
