"""Regions that a service control policy of the organisation shuts.

Landing zones commonly deny all but a few regions with a service control
policy on aws:RequestedRegion. Every call to such a region fails with AWS's
"explicit deny in a service control policy", so every control would give
an error row for every such region, and every account-wide verdict would
wait for data that can never be read. One cheap call per assessed region,
the probe, tells these regions apart: a region is excluded when the probe
is denied there by a service control policy while it succeeds in another
assessed region. The comparison matters: a policy may deny one API in every
region, and that is a denial of the API, with its own advice, not a region
shut.

Such policies exempt the calls a console or a global service needs (AWS's
examples exempt ec2:DescribeRegions, IAM, KMS, Config and others), so the
probe is a call that none of them exempts. Whatever does answer in an
excluded region is still collected and judged; only the calls the policy
denied there give way to the region's one info row.
"""

from concurrent.futures import ThreadPoolExecutor

from .aws import describe_error
from .denials import is_scp_denial

PROBE_SERVICE, PROBE_OPERATION = "ec2", "DescribeAvailabilityZones"


def _probe(clients, region):
    """None when the probe answers in `region`, else (operation, code, message)."""
    try:
        clients.get(PROBE_SERVICE, region).describe_availability_zones()
        return None
    except Exception as error:  # noqa: BLE001 - every failure is an answer about the region
        operation, code, message = describe_error(error)
        return operation or PROBE_OPERATION, code, message


def probe(clients, regions, workers: int = 8) -> dict:
    """The probe's answer in each region: region -> None or (operation, code, message)."""
    with ThreadPoolExecutor(max_workers=max(1, min(workers, len(regions) or 1)),
                            thread_name_prefix="probe") as pool:
        return dict(zip(regions, pool.map(lambda region: _probe(clients, region), regions)))


def excluded_regions(answers: dict) -> dict:
    """The regions a service control policy shuts: region -> AWS's message.

    A region counts when the probe was denied there by a service control
    policy and answered in at least one other region."""
    if not any(answer is None for answer in answers.values()):
        return {}
    return {region: answer[2] for region, answer in sorted(answers.items())
            if answer is not None and is_scp_denial(answer[1], answer[2])}
