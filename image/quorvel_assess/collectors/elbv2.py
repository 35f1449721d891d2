"""Elastic Load Balancing (application, network and gateway load balancers):
the load balancers, their attributes and listeners, and the TLS security
policies AWS offers. Listeners and attributes need one call per load
balancer; the rest is one listing per region."""

from botocore.exceptions import ClientError

from ..aws import is_denial
from .table import REGIONAL, Table, columns

# Answered for a load balancer deleted between the listing and the call.
GONE = "LoadBalancerNotFound"


def load_balancers(fetch):
    for balancer in fetch.paginate("describe_load_balancers", "LoadBalancers"):
        yield {
            "arn": balancer["LoadBalancerArn"],
            "name": balancer.get("LoadBalancerName"),
            "type": balancer.get("Type"),
            "scheme": balancer.get("Scheme"),
            "state": (balancer.get("State") or {}).get("Code"),
            "vpc_id": balancer.get("VpcId"),
            "dns_name": balancer.get("DNSName"),
            "ip_address_type": balancer.get("IpAddressType"),
            "security_groups": balancer.get("SecurityGroups", []),
            "created_time": balancer.get("CreatedTime"),
        }


def _each_balancer(fetch, call):
    """call(balancer) for each parent load balancer, its failures handled:
    a vanished balancer is left out, a denial fails the whole region (it
    would be the same for every balancer), anything else fails that one."""
    def rows_of(balancer):
        try:
            return list(call(balancer))
        except ClientError as error:
            code = error.response.get("Error", {}).get("Code", "")
            if code == GONE:
                return []
            if is_denial(code):
                raise
            fetch.resource_failed(balancer["arn"], error)
            return []

    yield from fetch.each(fetch.parent_rows, rows_of)


def _flag(attributes: dict, key: str):
    value = attributes.get(key)
    return None if value is None else value.strip().lower() == "true"


def load_balancer_attributes(fetch):
    client = fetch.client()

    def attributes_of(balancer):
        response = client.describe_load_balancer_attributes(LoadBalancerArn=balancer["arn"])
        attributes = {a["Key"]: a.get("Value", "") for a in response.get("Attributes", []) if "Key" in a}
        yield {
            "arn": balancer["arn"],
            "name": balancer["name"],
            "type": balancer["type"],
            "attributes": attributes,
            "deletion_protection": _flag(attributes, "deletion_protection.enabled"),
            "access_logs_enabled": _flag(attributes, "access_logs.s3.enabled"),
            "access_logs_bucket": attributes.get("access_logs.s3.bucket") or None,
            "drop_invalid_header_fields": _flag(attributes, "routing.http.drop_invalid_header_fields.enabled"),
            "desync_mitigation_mode": attributes.get("routing.http.desync_mitigation_mode"),
        }

    yield from _each_balancer(fetch, attributes_of)


def listeners(fetch):
    def listeners_of(balancer):
        # A balancer's listeners are read whole before any is yielded, so
        # that a failure halfway leaves none of them behind.
        found = list(fetch.paginate("describe_listeners", "Listeners", LoadBalancerArn=balancer["arn"]))
        for listener in found:
            yield {
                "arn": listener["ListenerArn"],
                "load_balancer_arn": balancer["arn"],
                "load_balancer_name": balancer["name"],
                "load_balancer_type": balancer["type"],
                "port": listener.get("Port"),
                "protocol": listener.get("Protocol"),
                "ssl_policy": listener.get("SslPolicy"),
                "default_actions": listener.get("DefaultActions", []),
                "certificate_arns": [c["CertificateArn"] for c in listener.get("Certificates", [])
                                     if c.get("CertificateArn")],
            }

    yield from _each_balancer(fetch, listeners_of)


def ssl_policies(fetch):
    for policy in fetch.paginate("describe_ssl_policies", "SslPolicies"):
        yield {
            "name": policy.get("Name"),
            "ssl_protocols": policy.get("SslProtocols", []),
            "ciphers": [c["Name"] for c in policy.get("Ciphers", []) if c.get("Name")],
            "load_balancer_types": policy.get("SupportedLoadBalancerTypes", []),
        }


TABLES = [
    Table(
        name="aws_elbv2_load_balancer",
        service="elbv2",
        scope=REGIONAL,
        description="Application, network and gateway load balancers.",
        columns=columns("arn", "name", "type", "scheme", "state", "vpc_id", "dns_name", "ip_address_type",
                        ("security_groups", "text[]"), ("created_time", "timestamptz")),
        fetch=load_balancers,
        calls=("DescribeLoadBalancers",),
    ),
    Table(
        name="aws_elbv2_load_balancer_attribute",
        service="elbv2",
        scope=REGIONAL,
        parent="aws_elbv2_load_balancer",
        description="Each load balancer's attributes (all of them in attributes; the security-relevant ones as "
                    "columns, null when the balancer's type has no such attribute).",
        columns=columns("arn", "name", "type", ("attributes", "jsonb"), ("deletion_protection", "boolean"),
                        ("access_logs_enabled", "boolean"), "access_logs_bucket",
                        ("drop_invalid_header_fields", "boolean"), "desync_mitigation_mode"),
        fetch=load_balancer_attributes,
        calls=("DescribeLoadBalancerAttributes",),
    ),
    Table(
        name="aws_elbv2_listener",
        service="elbv2",
        scope=REGIONAL,
        parent="aws_elbv2_load_balancer",
        description="Listeners of every load balancer: protocol, port, TLS policy and default actions.",
        columns=columns("arn", "load_balancer_arn", "load_balancer_name", "load_balancer_type", ("port", "integer"),
                        "protocol", "ssl_policy", ("default_actions", "jsonb"), ("certificate_arns", "text[]")),
        fetch=listeners,
        calls=("DescribeListeners",),
    ),
    Table(
        name="aws_elbv2_ssl_policy",
        service="elbv2",
        scope=REGIONAL,
        description="The TLS security policies a listener can use, with the protocol versions each allows.",
        columns=columns("name", ("ssl_protocols", "text[]"), ("ciphers", "text[]"), ("load_balancer_types", "text[]")),
        fetch=ssl_policies,
        calls=("DescribeSSLPolicies",),
    ),
]
