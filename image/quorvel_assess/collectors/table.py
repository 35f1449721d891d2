"""What a collector declares: the inventory tables it fills and how.

A Table names its columns and their PostgreSQL types, the AWS API calls its
fetch function makes (for the least-privilege policy and the tests that hold
the two together), and whether it is collected once per account (global) or
once per enabled region. A table may build on another one's rows (`parent`):
the scheduler runs it after the parent, in the same region, and hands it the
parent's rows.

Every table also has the columns account_id and region, filled in by the
collection, so a fetch function only yields the resource's own fields.
"""

from dataclasses import dataclass, field
from typing import Callable, Iterable, Optional

GLOBAL = "global"
REGIONAL = "regional"

# Column types a collector may use.
TYPES = ("text", "boolean", "integer", "bigint", "double precision", "timestamptz", "jsonb", "text[]")


@dataclass(frozen=True)
class Column:
    name: str
    type: str = "text"
    description: str = ""


@dataclass(frozen=True)
class Table:
    name: str
    service: str  # the boto3 service name the calls go to
    columns: tuple
    fetch: Callable[["Fetch"], Iterable[dict]]
    # The API operations the fetch makes: "ListUsers" for the table's own
    # service, "service:Operation" for another one's ("s3control:GetPublicAccessBlock").
    calls: tuple
    scope: str = REGIONAL
    parent: Optional[str] = None
    description: str = ""

    @property
    def column_names(self) -> tuple:
        return tuple(c.name for c in self.columns)

    @property
    def api_calls(self) -> set:
        """The calls as (boto3 service name, operation name) pairs."""
        pairs = set()
        for call in self.calls:
            service, _, operation = call.rpartition(":")
            pairs.add((service or self.service, operation))
        return pairs


def columns(*entries) -> tuple:
    """Columns from ("name", "type") pairs or bare names (text)."""
    result = []
    for entry in entries:
        if isinstance(entry, str):
            result.append(Column(entry))
        else:
            result.append(Column(*entry))
    return tuple(result)


@dataclass
class ResourceError:
    """A call about one resource failed; the rest of the table is fine."""

    resource: str
    operation: str
    code: str
    message: str
    region: str = ""  # where the call went, when not the unit's region


@dataclass
class Fetch:
    """What a fetch function gets: clients for its region, the account, the
    parent table's rows, and a place to note a failure about one resource."""

    clients: object  # aws.Clients
    service: str
    region: str
    account_id: str
    partition: str
    parent_rows: list = field(default_factory=list)
    resource_errors: list = field(default_factory=list)
    # Runs the calls about single resources; None runs them one by one.
    calls_pool: object = None
    regions: tuple = ()  # every region the collection assesses
    home_region: str = ""  # where global tables are collected

    def client(self, service: Optional[str] = None, region: Optional[str] = None):
        return self.clients.get(service or self.service, region or self.region)

    def paginate(self, operation: str, result_key: str, service: Optional[str] = None,
                 region: Optional[str] = None, **params) -> Iterable[dict]:
        """Every item of `result_key` over all pages of a snake_case operation."""
        client = self.client(service, region)
        for page in client.get_paginator(operation).paginate(**params):
            yield from page.get(result_key, [])

    def each(self, items, call) -> Iterable:
        """Everything call(item) returns (a list), for every item, in order.

        The calls about single resources (a policy per bucket, the keys per
        user) run side by side on the collection's pool for such calls: one
        after another, thousands of them would each wait out the network's
        latency in a single worker. The first exception a call raises is
        raised here, and the calls not yet started are dropped. A call must
        not use each() itself: it would wait on the pool it occupies.
        """
        items = list(items)
        if self.calls_pool is None or len(items) < 2:
            for item in items:
                yield from call(item)
            return
        futures = [self.calls_pool.submit(call, item) for item in items]
        try:
            for future in futures:
                yield from future.result()
        finally:
            for future in futures:
                future.cancel()

    def arn(self, service: str, resource: str, region: Optional[str] = None,
            account: Optional[str] = None) -> str:
        region = self.region if region is None else region
        account = self.account_id if account is None else account
        return f"arn:{self.partition}:{service}:{region}:{account}:{resource}"

    def resource_failed(self, resource: str, error, region: str = "") -> None:
        """Notes that a call about `resource` failed (a botocore error); the
        controls then give an error for that resource instead of a verdict.
        `region` is where the call went, when not this unit's region (a
        bucket's own region): a region's policy may be why it failed."""
        from ..aws import describe_error

        operation, code, message = describe_error(error)
        self.resource_errors.append(ResourceError(resource, operation, code, message, region))
