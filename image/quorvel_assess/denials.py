"""Which policy denied a call, read from AWS's own error message, and what
to do about it.

AWS names the kind of policy that refused a request in the message of an
access-denied error ("User: ARN is not authorized to perform: ACTION with
an explicit deny in a service control policy", "... because no
permissions boundary allows the ACTION action"). The kind decides the
advice: an identity policy is the assessed account's to change, an
organisation's service control policy is not.

The message forms are AWS's, from the IAM User Guide's "Troubleshoot
access denied error messages" page; the error codes that carry them are in
aws.DENIAL_CODES.
"""

import re
from dataclasses import dataclass

from .aws import is_denial

SERVICE_CONTROL_POLICY = "service control policy"
RESOURCE_CONTROL_POLICY = "resource control policy"
PERMISSIONS_BOUNDARY = "permissions boundary"
SESSION_POLICY = "session policy"
VPC_ENDPOINT_POLICY = "VPC endpoint policy"
RESOURCE_POLICY = "resource-based policy"
IDENTITY_POLICY = "identity-based policy"
# A denial whose message names no policy (older services, a proxy's answer).
UNNAMED = ""

KINDS = (SERVICE_CONTROL_POLICY, RESOURCE_CONTROL_POLICY, PERMISSIONS_BOUNDARY, SESSION_POLICY,
         VPC_ENDPOINT_POLICY, RESOURCE_POLICY, IDENTITY_POLICY)

# "with an explicit deny in a(n) KIND" or "because no KIND allows": the two
# forms AWS writes, for an explicit Deny and for a missing Allow.
_KIND = "(" + "|".join(re.escape(k) for k in KINDS) + r")\b"
_EXPLICIT = re.compile(r"with an explicit deny in an? " + _KIND, re.IGNORECASE)
_NO_ALLOW = re.compile(r"because no " + _KIND, re.IGNORECASE)


@dataclass(frozen=True)
class Denial:
    kind: str  # one of KINDS, or UNNAMED
    explicit: bool  # a Deny statement, rather than no Allow


def classify(code: str, message: str):
    """The denial an error reports, or None when it is not a denial."""
    if not is_denial(code):
        return None
    for pattern, explicit in ((_EXPLICIT, True), (_NO_ALLOW, False)):
        match = pattern.search(message or "")
        if match:
            named = match.group(1).lower()
            return Denial(next(k for k in KINDS if k.lower() == named), explicit)
    return Denial(UNNAMED, False)


def is_scp_denial(code: str, message: str) -> bool:
    denial = classify(code, message)
    return denial is not None and denial.kind == SERVICE_CONTROL_POLICY


def advice(denial: Denial, action, region: str = "") -> str:
    """What to do about `denial` of `action` (an IAM action, or None when the
    call needs none), as a clause for an error row."""
    kind = denial.kind
    what = action or "this call"
    where = f" in {region}" if region else ""
    if kind == SERVICE_CONTROL_POLICY:
        exclude = ", or leave the region out with quorvel_regions in the profile" if region else ""
        return (f"a service control policy of the organisation denies {what}{where}: this account cannot change "
                f"that; ask the organisation's administrators{exclude}")
    if kind == RESOURCE_CONTROL_POLICY:
        return (f"a resource control policy of the organisation denies {what} on this resource: this account "
                f"cannot change that; ask the organisation's administrators")
    if kind == PERMISSIONS_BOUNDARY:
        return (f"the identity's permissions boundary does not let it use {what}: widen the boundary, or assess "
                f"with an identity whose boundary allows the read-only actions")
    if kind == SESSION_POLICY:
        return (f"the session policy given when the session was made does not let it use {what}: sign in "
                f"without a session policy, or with one that allows the read-only actions")
    if kind == VPC_ENDPOINT_POLICY:
        return f"the policy of the VPC endpoint the call went through denies {what}: allow it there"
    if kind == RESOURCE_POLICY:
        return f"the resource's own policy denies {what} to this identity: allow the assessing identity there"
    if kind == IDENTITY_POLICY and denial.explicit:
        return f"a Deny statement in the identity's own policies refuses {what}: narrow or remove it"
    return f"the identity needs the IAM action {action}" if action else "the identity is not allowed to make this call"
