"""OpenSearch Service controls, seeded in moto: one account whose domains
differ by where they can be reached from, who their policy lets in and how
they encrypt."""

import json

from cases import Case

ACCOUNT = "123456789012"


def _policy(principal, condition=None) -> str:
    statement = {"Effect": "Allow", "Principal": principal, "Action": "es:*",
                 "Resource": f"arn:aws:es:eu-west-1:{ACCOUNT}:domain/*"}
    if condition:
        statement["Condition"] = condition
    return json.dumps({"Version": "2012-10-17", "Statement": [statement]})


ANYONE = _policy({"AWS": "*"})
SECURED = {"EncryptionAtRestOptions": {"Enabled": True}, "NodeToNodeEncryptionOptions": {"Enabled": True},
           "DomainEndpointOptions": {"EnforceHTTPS": True, "TLSSecurityPolicy": "Policy-Min-TLS-1-2-2019-07"}}
SIGN_IN = {"AdvancedSecurityOptions": {"Enabled": True, "InternalUserDatabaseEnabled": True, "MasterUserOptions": {
    "MasterUserName": "admin", "MasterUserPassword": "Correct-Horse-9"}}}


def domains(session) -> None:
    opensearch = session.client("opensearch", region_name="eu-west-1")

    def create(name, **options):
        opensearch.create_domain(DomainName=name, **options)

    create("in-vpc", AccessPolicies=ANYONE, VPCOptions={"SubnetIds": ["subnet-0a1b2c3d"]}, **SECURED)
    create("open-to-all", AccessPolicies=ANYONE)
    create("open-but-signed-in", AccessPolicies=ANYONE, **SECURED, **SIGN_IN)
    create("named-role", AccessPolicies=_policy({"AWS": f"arn:aws:iam::{ACCOUNT}:role/search"}), **SECURED)
    create("office-only", AccessPolicies=_policy("*", {"IpAddress": {"aws:SourceIp": ["203.0.113.0/24"]}}))
    create("whole-internet", AccessPolicies=_policy("*", {"IpAddress": {"aws:SourceIp": ["0.0.0.0/0"]}}))
    create("old-tls", AccessPolicies=_policy({"AWS": f"arn:aws:iam::{ACCOUNT}:root"}),
           DomainEndpointOptions={"EnforceHTTPS": True, "TLSSecurityPolicy": "Policy-Min-TLS-1-0-2019-07"})


def _expecting(verdicts):
    def seed(session):
        domains(session)
        return {f"domain/{name}": status for name, status in verdicts.items()}
    return seed


CASES = [
    Case("opensearch_domain_in_vpc", seed=_expecting({"in-vpc": "ok", "open-to-all": "alarm"})),
    Case("opensearch_domain_not_open_to_anyone", seed=_expecting({
        "in-vpc": "ok", "open-to-all": "alarm", "open-but-signed-in": "ok", "named-role": "ok", "office-only": "ok",
        "whole-internet": "alarm"})),
    Case("opensearch_domain_encrypted_at_rest", seed=_expecting({"in-vpc": "ok", "open-to-all": "alarm"})),
    Case("opensearch_domain_node_to_node_encryption", seed=_expecting({"in-vpc": "ok", "open-to-all": "alarm"})),
    Case("opensearch_domain_https_required", seed=_expecting({
        "in-vpc": "ok", "open-to-all": "alarm", "old-tls": "alarm"})),
]
