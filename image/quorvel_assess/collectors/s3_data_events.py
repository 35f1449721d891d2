"""Reading a trail's event selectors for S3 object-level (data) events:
which objects' read and write events the trail records.

Not a collector (it declares no tables): cloudtrail.py turns each trail's
selectors into rows with it, one per selector and kind of access, each
saying that the trail records that access to every object whose ARN starts
with arn_prefix, except the objects under excluded_prefixes; or, where the
selector also filters on something else (an event name, a caller, the end
of an ARN), that it records only some of them (narrowed_by).

Basic selectors name object ARN prefixes under DataResources of type
AWS::S3::Object ("arn:aws:s3" for every bucket, "arn:aws:s3:::bucket/" for
one) with a ReadWriteType. Advanced selectors are conditions ANDed within a
selector: eventCategory Data and resources.type AWS::S3::Object pick S3
object events, readOnly picks reads or writes, resources.ARN StartsWith
picks objects, NotStartsWith and NotEquals leave objects out. Selectors are
ORed.
"""

OBJECT_TYPE = "AWS::S3::Object"
ACCESS_OF_READ_WRITE_TYPE = {"All": ("read", "write"), "ReadOnly": ("read",), "WriteOnly": ("write",)}
ACCESS_OF_READ_ONLY = {"true": "read", "false": "write"}
# Fields of an advanced selector that leave no S3 object event out when
# they hold these values; any other field, or value, narrows the selector.
HARMLESS = {"eventSource": {"s3.amazonaws.com"}}
EXCLUDING_OPERATORS = ("NotStartsWith", "NotEquals")


def _row(selector: str, access: str, prefix: str, excluded=(), narrowed_by=None) -> dict:
    return {"selector": selector, "access": access, "arn_prefix": prefix,
            "excluded_prefixes": sorted(set(excluded)), "narrowed_by": narrowed_by}


def basic_rows(selectors) -> list:
    rows = []
    for number, selector in enumerate(selectors or [], start=1):
        accesses = ACCESS_OF_READ_WRITE_TYPE.get(selector.get("ReadWriteType") or "All", ())
        for resource in selector.get("DataResources") or []:
            if resource.get("Type") != OBJECT_TYPE:
                continue
            for prefix in resource.get("Values") or []:
                rows.extend(_row(f"basic selector {number}", access, prefix) for access in accesses)
    return rows


def _fields(selector) -> dict:
    return {f.get("Field"): f for f in selector.get("FieldSelectors") or [] if isinstance(f, dict)}


def _equals(field, value) -> bool:
    return bool(field) and value in (field.get("Equals") or [])


def _accesses(read_only) -> tuple:
    if not read_only:
        return ("read", "write")
    accesses = {"read", "write"}
    if "Equals" in read_only:
        accesses &= {ACCESS_OF_READ_ONLY.get(v) for v in read_only.get("Equals") or []}
    accesses -= {ACCESS_OF_READ_ONLY.get(v) for v in read_only.get("NotEquals") or []}
    if set(read_only) - {"Field", "Equals", "NotEquals"}:
        accesses = set()  # StartsWith and the like on "true"/"false": too odd to read as either
    return tuple(sorted(accesses))


def _narrowing(fields, arn) -> list:
    """What, besides the ARN prefixes and exclusions, narrows the selector."""
    found = []
    for name, field in fields.items():
        if name in ("eventCategory", "resources.type", "readOnly", "resources.ARN"):
            continue
        allowed = HARMLESS.get(name)
        if allowed and set(field) <= {"Field", "Equals"} and set(field.get("Equals") or []) <= allowed:
            continue
        found.append(name)
    for operator in ("Equals", "EndsWith", "NotEndsWith"):
        if (arn or {}).get(operator):
            found.append(f"resources.ARN {operator}")
    return found


def advanced_rows(selectors) -> list:
    rows = []
    for number, selector in enumerate(selectors or [], start=1):
        fields = _fields(selector)
        if not _equals(fields.get("eventCategory"), "Data") or not _equals(fields.get("resources.type"), OBJECT_TYPE):
            continue
        label = f"advanced selector {selector.get('Name') or number}"
        arn = fields.get("resources.ARN")
        prefixes = list((arn or {}).get("StartsWith") or []) or [""]
        if arn and not arn.get("StartsWith") and arn.get("Equals"):
            prefixes = list(arn.get("Equals"))
        excluded = [v for operator in EXCLUDING_OPERATORS for v in (arn or {}).get(operator) or []]
        narrowed = _narrowing(fields, arn)
        for access in _accesses(fields.get("readOnly")):
            for prefix in prefixes:
                rows.append(_row(label, access, prefix, excluded, ", ".join(narrowed) or None))
    return rows


def object_logging_rows(event_selectors, advanced_event_selectors) -> list:
    return basic_rows(event_selectors) + advanced_rows(advanced_event_selectors)
