"""Reading resource policies (the JSON documents attached to a bucket, a
key, a topic, a queue, a function, a repository, a role's trust): which
statements let anyone act.

Not a collector (it declares no tables); the collectors of services with
resource policies share it, so that "public" means the same for all of them
and every control reads the verdict from a public_statements column.

A statement opens the resource to anyone when it allows, and its principal
is everyone ("*", {"AWS": "*"}, or a NotPrincipal, which allows everyone but
the principals it names), and no condition narrows who can call. A
condition narrows the callers only when it tests a key that identifies the
caller or its origin (account, organization, source ARN, network) with an
operator that must match, and none of its values can be met by just
anyone:
- StringEquals and StringEqualsIgnoreCase compare literally: any value
  but a policy variable (${...}) is one only its owner meets;
- StringLike, ArnLike and ArnEquals read * and ? as wildcards: a value limits only
  where the part that names the owner is fixed (an account id, an
  organization id, an ARN's account field, a bucket's name, a unique id
  before its session part); "arn:aws:iam::*:role/*" limits nothing;
- IpAddress limits unless a range is the internet: as wide as
  reference.py's thresholds and not private (0.0.0.0/1 is public);
- policy variables limit nothing (${aws:PrincipalAccount} always matches
  itself), but for the resource's own account or organization
  (${aws:ResourceAccount}, ${aws:ResourceOrgID}, ${aws:ResourceOrgPaths}):
  the documented way to keep callers in the resource's own organization;
- a ForAnyValue: operator behaves like its plain one: on a missing key it
  does not hold, so it still narrows; ForAllValues: and ...IfExists hold
  for a request that lacks the key (an anonymous one), negated operators
  (StringNotEquals, NotIpAddress) let every other caller in, and Null and
  Bool test presence or a flag: none of these narrows.
AWS's default topic policy (anyone, on condition that AWS:SourceOwner is
the account) is therefore not public, while a statement whose only
condition is aws:SecureTransport is.

A role's trust policy is also public when it lets a web identity provider
hand out the role to anyone it issues tokens to (public_trust_statements).
"""

import fnmatch
import ipaddress
import json
import re

from .. import reference

# Keys that name the calling principal itself: its account, organization,
# ARN or unique id. A user name is no such key: every account can have one.
CALLER_IDENTITY_KEYS = frozenset({
    "aws:principalorgid", "aws:principalorgpaths", "aws:principalaccount", "aws:principalarn", "aws:userid",
})

# Keys that limit where a call comes from or on whose behalf a service
# makes it, and the services' own keys of that kind (S3 access points, the
# calling account of KMS, Lambda's token for Alexa event sources).
# kms:ViaService is none: any account can call through the named service.
LIMITING_KEYS = CALLER_IDENTITY_KEYS | frozenset({
    "aws:sourcearn", "aws:sourceaccount", "aws:sourceowner", "aws:sourceorgid", "aws:sourceorgpaths",
    "aws:principalservicename", "aws:sourceip", "aws:sourcevpc", "aws:sourcevpce",
    "s3:dataaccesspointarn", "s3:dataaccesspointaccount", "kms:calleraccount", "lambda:eventsourcetoken",
})

# Keys whose value names its owner in one part only, for the wildcard
# operators (the others, account and organization ids above all, must be
# free of wildcards altogether).
ARN_KEYS = frozenset({"aws:principalarn", "aws:sourcearn", "s3:dataaccesspointarn"})
ORG_PATH_KEYS = frozenset({"aws:principalorgpaths", "aws:sourceorgpaths"})

# Operators that hold only when the request's value matches one of the
# statement's: literally, with wildcards, or as an address range.
# ArnEquals reads wildcards as ArnLike does.
LITERAL_OPERATORS = frozenset({"stringequals", "stringequalsignorecase"})
WILDCARD_OPERATORS = frozenset({"stringlike", "arnlike", "arnequals"})
RANGE_OPERATORS = frozenset({"ipaddress"})

# Variables that stand for the resource's own owner: a caller cannot choose them.
OWNER_VARIABLES = frozenset({"${aws:resourceaccount}", "${aws:resourceorgid}", "${aws:resourceorgpaths}"})

WILDCARDS = re.compile(r"[*?]|\$\{")


def parse(document):
    """The policy as a dict: from the JSON text an API gives (None when there
    is no policy). Text that is not a JSON object becomes {"Unparsed": text},
    so the inventory still shows it."""
    if document is None or isinstance(document, dict):
        return document
    if not str(document).strip():
        return None
    try:
        parsed = json.loads(document)
    except ValueError:
        return {"Unparsed": str(document)}
    return parsed if isinstance(parsed, dict) else {"Unparsed": str(document)}


def statements(policy) -> list:
    """A policy's statements as a list: Statement may be one object or a list."""
    found = policy.get("Statement", []) if isinstance(policy, dict) else []
    return [found] if isinstance(found, dict) else [s for s in found if isinstance(s, dict)]


def _as_list(value) -> list:
    if value is None:
        return []
    return value if isinstance(value, list) else [value]


def _everyone(principal) -> bool:
    if principal == "*":
        return True
    if isinstance(principal, dict):
        return any(v == "*" for values in principal.values() for v in _as_list(values))
    return False


def _operator(name: str) -> str:
    """The operator's base name (ForAnyValue: narrows like the plain one),
    or "" for one that cannot narrow."""
    name = name.lower()
    if name.startswith("foranyvalue:"):
        name = name[len("foranyvalue:"):]
    if name in LITERAL_OPERATORS | WILDCARD_OPERATORS | RANGE_OPERATORS:
        return name
    return ""


def _is_internet(text: str) -> bool:
    try:
        network = ipaddress.ip_network(text.strip(), strict=False)
    except ValueError:
        return True  # what AWS would not take as a range narrows nothing we can show
    widest = reference.threshold("internet_ipv4_prefix" if network.version == 4 else "internet_ipv6_prefix")
    private = any(network.version == p.version and network.subnet_of(p)
                  for p in (ipaddress.ip_network(cidr) for cidr, _ in reference.PRIVATE_NETWORKS))
    return network.prefixlen <= widest and not private


def _fixed(text: str) -> bool:
    return bool(text) and not WILDCARDS.search(text)


def _wildcard_value_limits(operator: str, key: str, value: str) -> bool:
    """Whether a StringLike or ArnLike value is met only by its owner's
    callers: the part of it that names the owner has no wildcard."""
    if key in ARN_KEYS:
        fields = value.split(":", 5)
        if len(fields) < 6:
            return False
        if fields[4] == "":  # an ARN without an account: an S3 bucket's, named uniquely
            return _fixed(value)
        # ArnLike matches each of the six fields apart; StringLike's * may
        # reach across the colons, so nothing before the account may vary.
        fixed_account = _fixed(fields[4]) if operator != "stringlike" else _fixed(":".join(fields[:5]))
        return fixed_account and re.fullmatch(r"\d{12}", fields[4]) is not None
    if key in ORG_PATH_KEYS:
        return _fixed(value.split("/", 1)[0])
    if key == "aws:userid":
        return _fixed(value.split(":", 1)[0])
    return _fixed(value)


def _value_limits(operator: str, key: str, value) -> bool:
    text = str(value).strip()
    if text.lower() in OWNER_VARIABLES:
        return True
    if "${" in text:
        return False
    if operator in RANGE_OPERATORS:
        return not _is_internet(text)
    if operator in WILDCARD_OPERATORS:
        return _wildcard_value_limits(operator, key, text)
    return bool(text)


def _limits_callers(condition, limiting_keys) -> bool:
    if not isinstance(condition, dict):
        return False
    for operator_name, tests in condition.items():
        operator = _operator(str(operator_name))
        if not isinstance(tests, dict) or not operator:
            continue
        for key, values in tests.items():
            key, values = str(key).lower(), _as_list(values)
            if key in limiting_keys and values and all(_value_limits(operator, key, v) for v in values):
                return True
    return False


def _opens_to_everyone(statement, limiting_keys) -> bool:
    if not isinstance(statement, dict) or statement.get("Effect") != "Allow":
        return False
    if "NotPrincipal" in statement:
        anyone = True
    else:
        anyone = _everyone(statement.get("Principal"))
    return anyone and not _limits_callers(statement.get("Condition"), limiting_keys)


def _described(statement, index: int) -> dict:
    actions = _as_list(statement.get("Action")) or [f"all but {a}" for a in _as_list(statement.get("NotAction"))]
    return {"sid": str(statement.get("Sid") or index + 1), "actions": [str(a) for a in actions]}


def public_statements(policy, limiting_keys=LIMITING_KEYS) -> list:
    """The statements of a parsed policy that allow anyone without a
    condition that narrows the callers, as {"sid", "actions"} (the
    statement's number, from 1, stands in for a missing Sid).
    `limiting_keys` are the condition keys that count as narrowing."""
    if not isinstance(policy, dict):
        return []
    return [_described(statement, index) for index, statement in enumerate(_as_list(policy.get("Statement")))
            if _opens_to_everyone(statement, limiting_keys)]


# --- web identities in trust policies -----------------------------------------------

COGNITO = "cognito-identity.amazonaws.com"
# GitHub's tokens name the repository as repo:OWNER/NAME:...; every GitHub
# user can have a workflow mint one, so only a fixed owner narrows.
GITHUB = "token.actions.githubusercontent.com"


def _web_identity_providers(statement) -> list:
    """The web identity providers (OIDC provider hosts, Cognito) a statement
    lets assume the role, by the prefix of their condition keys."""
    if not isinstance(statement, dict) or statement.get("Effect") != "Allow":
        return []
    actions = [str(a).lower() for a in _as_list(statement.get("Action"))]
    if not any(fnmatch.fnmatchcase("sts:assumerolewithwebidentity", a) for a in actions):
        return []
    principal = statement.get("Principal")
    federated = _as_list(principal.get("Federated")) if isinstance(principal, dict) else []
    providers = []
    for value in (str(v) for v in federated):
        if ":saml-provider/" in value:
            continue  # SAML: the organisation's own identity provider decides who signs in
        providers.append(value.split(":oidc-provider/", 1)[1] if ":oidc-provider/" in value else value)
    return providers


def _tests(condition, key: str) -> list:
    """The (operator, values) of each test of a condition key that narrows."""
    found = []
    for operator_name, tests in (condition.items() if isinstance(condition, dict) else ()):
        operator = _operator(str(operator_name))
        if operator in LITERAL_OPERATORS | WILDCARD_OPERATORS and isinstance(tests, dict):
            found += [(operator, _as_list(v)) for k, v in tests.items() if str(k).lower() == key]
    return found


def _pins(operator: str, value) -> bool:
    """Whether a literal or wildcard test's value names one thing."""
    text = str(value).strip()
    return bool(text) and "${" not in text and (operator in LITERAL_OPERATORS or _fixed(text))


def _subject_limits(provider: str, operator: str, value) -> bool:
    """Whether a :sub test's value is met by some subjects only: not made of
    wildcards alone, and beginning with a fixed character; for GitHub's
    repo:OWNER/... subjects, with a fixed owner."""
    text = str(value).strip()
    if "${" in text or not text.strip("*?"):
        return False
    if provider == GITHUB and text.startswith("repo:"):
        owner = re.match(r"repo:([^/]*)/", text)
        return bool(owner) and (operator not in WILDCARD_OPERATORS or _fixed(owner.group(1)))
    return operator not in WILDCARD_OPERATORS or _fixed(text[:1])


def _provider_open(provider: str, condition) -> bool:
    """Whether anyone the provider issues tokens to may assume the role."""
    lowered = provider.lower()
    if lowered == COGNITO:
        # An identity pool named by its id decides who gets identities; a
        # trust open to every pool is open to anyone who makes one, and one
        # that takes unauthenticated identities is meant for anybody.
        pinned = any(values and all(_pins(op, v) for v in values) for op, values in _tests(condition, f"{COGNITO}:aud"))
        guests = any(fnmatch.fnmatchcase("unauthenticated", str(v).lower()) for _, values
                     in _tests(condition, f"{COGNITO}:amr") for v in values)
        return not pinned or guests
    subjects = _tests(condition, f"{lowered}:sub")
    return not any(values and all(_subject_limits(lowered, op, v) for v in values) for op, values in subjects)


def public_trust_statements(policy) -> list:
    """The statements of a role's trust policy that let anyone assume it: a
    principal of any account (public_statements, narrowed only by who the
    caller is), or any holder of a web identity provider's tokens (an OIDC
    provider trusted with no test of its :sub claim that pins a subject, or
    with one that any subject meets; Cognito with no identity pool pinned,
    or with unauthenticated identities: those entries name the providers)."""
    if not isinstance(policy, dict):
        return []
    found = public_statements(policy, CALLER_IDENTITY_KEYS)
    seen = {entry["sid"] for entry in found}
    for index, statement in enumerate(_as_list(policy.get("Statement"))):
        open_to = [p for p in _web_identity_providers(statement) if _provider_open(p, statement.get("Condition"))]
        entry = _described(statement, index)
        if open_to and entry["sid"] not in seen:
            found.append(dict(entry, providers=open_to))
    return found
