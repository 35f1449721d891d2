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
operator that must match (StringEquals, ArnLike, IpAddress, ... alone or
after ForAnyValue:) and values none of which matches anyone ("*", the whole
internet). AWS's default topic policy (anyone, on condition that
AWS:SourceOwner is the account) is therefore not public, while a statement
whose only condition is aws:SecureTransport is.
"""

import json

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

# Operators that hold only when the request's value matches one of the
# statement's. Negated ones (StringNotEquals) let every other caller in,
# ...IfExists and ForAllValues: hold for a request that lacks the key (an
# anonymous one), and Null only tests presence.
MATCHING_OPERATORS = frozenset({
    "stringequals", "stringequalsignorecase", "stringlike", "arnequals", "arnlike", "ipaddress",
})

# Address ranges that hold every caller.
WHOLE_INTERNET = frozenset({"0.0.0.0/0", "::/0"})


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


def _matching_operator(operator: str) -> bool:
    name = operator.lower()
    if name.startswith("foranyvalue:"):
        name = name[len("foranyvalue:"):]
    return name in MATCHING_OPERATORS


def _matches_anyone(value) -> bool:
    text = str(value).strip()
    return not text.strip("*") or text in WHOLE_INTERNET


def _limits_callers(condition, limiting_keys) -> bool:
    if not isinstance(condition, dict):
        return False
    for operator, tests in condition.items():
        if not isinstance(tests, dict) or not _matching_operator(str(operator)):
            continue
        for key, values in tests.items():
            values = _as_list(values)
            if str(key).lower() in limiting_keys and values and not any(_matches_anyone(v) for v in values):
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


def public_statements(policy, limiting_keys=LIMITING_KEYS) -> list:
    """The statements of a parsed policy that allow anyone without a
    condition that narrows the callers, as {"sid", "actions"} (the
    statement's number, from 1, stands in for a missing Sid).
    `limiting_keys` are the condition keys that count as narrowing."""
    if not isinstance(policy, dict):
        return []
    found = []
    for index, statement in enumerate(_as_list(policy.get("Statement"))):
        if _opens_to_everyone(statement, limiting_keys):
            actions = _as_list(statement.get("Action")) or [f"all but {a}" for a in _as_list(statement.get("NotAction"))]
            found.append({"sid": str(statement.get("Sid") or index + 1),
                          "actions": [str(a) for a in actions]})
    return found
