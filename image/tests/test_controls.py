"""Every control against its fixture account: seeded in moto, or stubbed
where moto lacks the API. Each case names resources and the verdict the
control must give each of them."""

import copy

import pytest
from botocore.stub import Stubber

from quorvel_assess.aws import Clients
from quorvel_assess import views
from quorvel_assess.collectors import with_parents
from quorvel_assess.permissions import ENGINE_CALLS

from cases import all_cases
from conftest import run_control

CASES = all_cases()


def _stub_clients(monkeypatch, stubs: dict, regions):
    """Makes Clients hand out stubbed clients for the stubbed services: each
    region's client answers the listed responses in order (those listed
    under "service@region" for that region, else those under "service"),
    and checks the request's parameters where an entry gives them third."""
    original = Clients.get
    stubbers = []

    def get(self, service, region):
        client = original(self, service, region)
        responses = stubs.get(f"{service}@{region}", stubs.get(service))
        if responses is not None and not getattr(client, "_quorvel_stubbed", False):
            stubber = Stubber(client)
            for entry in responses:
                operation, response = entry[0], entry[1]
                expected_params = entry[2] if len(entry) > 2 else None
                if isinstance(response, Exception):
                    stubber.add_client_error(operation, service_error_code=response.args[0],
                                             service_message=response.args[1] if len(response.args) > 1 else "",
                                             expected_params=expected_params)
                else:
                    # botocore decodes IAM's policy documents in the response it
                    # is handed: a copy keeps the case's own answer as written.
                    stubber.add_response(operation, copy.deepcopy(response), expected_params)
            stubber.activate()
            client._quorvel_stubbed = True
            stubbers.append(stubber)
        return client

    monkeypatch.setattr(Clients, "get", get)
    return stubbers


@pytest.mark.parametrize("case", CASES, ids=lambda c: c.label)
def test_control_gives_the_expected_verdicts(case, db, aws, library, monkeypatch):
    assert case.control in library, f"no control {case.control} in the library"
    control = library[case.control]
    if case.stubs:
        _stub_clients(monkeypatch, case.stubs, case.regions)
        expected = dict(case.expect)
    else:
        expected = case.seed(aws)
    # A stubbed client answers in the order its responses were listed, so the
    # tables that share it are collected one after another, in the control's order.
    findings, collection = run_control(db, aws, control, regions=list(case.regions),
                                       workers=1 if case.stubs else 4)
    made = set(collection.clients.calls)
    declared = ({call for table in with_parents(views.source_tables(control.tables)) for call in table.api_calls}
                | ENGINE_CALLS)
    assert made <= declared, f"calls made but not declared by the tables: {sorted(made - declared)}"
    shown = "\n".join(f"  {f.status:6} {f.resource}  {f.reason}" for f in findings)
    for fragment, status in expected.items():
        matching = [f for f in findings if fragment in f.resource]
        assert matching, f"no finding names {fragment}; the control gave:\n{shown}"
        assert {f.status for f in matching} == {status}, f"{fragment} should be {status}; the control gave:\n{shown}"
    if "error" not in expected.values():
        assert not [f for f in findings if f.status == "error"], f"unexpected error rows:\n{shown}"


def test_every_automated_control_has_a_passing_and_a_failing_case(library):
    covered = {}
    for case in CASES:
        statuses = covered.setdefault(case.control, set())
        statuses.update(case.expect.values())
        if case.seed is not None:
            statuses.add("seeded")
    missing = []
    for control in library.values():
        if control.manual is not None:
            continue
        seen = covered.get(control.id, set())
        # Seeded cases state their verdicts only when run; the run checks them.
        if "seeded" not in seen and not {"ok", "alarm"} <= seen:
            missing.append(control.id)
    assert not missing, f"controls without a fixture case: {missing}"


def test_every_table_a_control_reads_has_a_collector_or_is_a_view(library):
    known = views.known_names()
    unknown = {c.id: [t for t in c.tables if t not in known] for c in library.values()}
    assert not {k: v for k, v in unknown.items() if v}
