"""OpenSearch Service: the region's domains (OpenSearch and the older
Elasticsearch ones alike; the OpenSearch API lists both), where they can be
reached from, who their access policy lets in, and how their data is
encrypted at rest and in transit."""

from . import resource_policy
from .table import REGIONAL, Table, columns

# DescribeDomains takes at most this many domain names a call.
DOMAINS_PER_CALL = 5


def _domain_row(domain) -> dict:
    policy = resource_policy.parse(domain.get("AccessPolicies"))
    vpc = domain.get("VPCOptions") or {}
    endpoint_options = domain.get("DomainEndpointOptions") or {}
    security = domain.get("AdvancedSecurityOptions") or {}
    return {
        "domain_name": domain["DomainName"],
        "domain_id": domain.get("DomainId"),
        "arn": domain["ARN"],
        "engine_version": domain.get("EngineVersion"),
        "endpoint": domain.get("Endpoint") or (domain.get("Endpoints") or {}).get("vpc"),
        # A domain in a VPC has subnets there and a "vpc" endpoint; one
        # with a public endpoint has neither.
        "in_vpc": bool(vpc.get("VPCId") or vpc.get("SubnetIds") or (domain.get("Endpoints") or {}).get("vpc")),
        "vpc_id": vpc.get("VPCId") or None,
        "subnet_ids": vpc.get("SubnetIds") or [],
        "access_policy": policy,
        "public_statements": resource_policy.public_statements(policy),
        "fine_grained_access_control": bool(security.get("Enabled")),
        "anonymous_auth_enabled": bool(security.get("AnonymousAuthEnabled")),
        "encrypted_at_rest": bool((domain.get("EncryptionAtRestOptions") or {}).get("Enabled")),
        "kms_key_id": (domain.get("EncryptionAtRestOptions") or {}).get("KmsKeyId") or None,
        "node_to_node_encryption": bool((domain.get("NodeToNodeEncryptionOptions") or {}).get("Enabled")),
        "enforce_https": bool(endpoint_options.get("EnforceHTTPS")),
        "tls_security_policy": endpoint_options.get("TLSSecurityPolicy"),
        "deleted": bool(domain.get("Deleted")),
    }


def domains(fetch):
    client = fetch.client()
    names = sorted(d["DomainName"] for d in client.list_domain_names().get("DomainNames", []))
    batches = [names[start:start + DOMAINS_PER_CALL] for start in range(0, len(names), DOMAINS_PER_CALL)]

    def describe(batch):
        return [_domain_row(d) for d in client.describe_domains(DomainNames=batch).get("DomainStatusList", [])]

    yield from fetch.each(batches, describe)


TABLES = [
    Table(
        name="aws_opensearch_domain",
        service="opensearch",
        scope=REGIONAL,
        description="OpenSearch and Elasticsearch domains: whether they are in a VPC (in_vpc; false for a public "
                    "endpoint), access "
                    "policy and the statements that let anyone in, fine-grained access control, encryption at "
                    "rest, node-to-node encryption, HTTPS enforcement and TLS policy.",
        columns=columns("domain_name", "domain_id", "arn", "engine_version", "endpoint", ("in_vpc", "boolean"), "vpc_id",
                        ("subnet_ids", "text[]"), ("access_policy", "jsonb"), ("public_statements", "jsonb"),
                        ("fine_grained_access_control", "boolean"), ("anonymous_auth_enabled", "boolean"),
                        ("encrypted_at_rest", "boolean"), "kms_key_id", ("node_to_node_encryption", "boolean"),
                        ("enforce_https", "boolean"), "tls_security_policy", ("deleted", "boolean")),
        fetch=domains,
        calls=("ListDomainNames", "DescribeDomains"),
    ),
]
