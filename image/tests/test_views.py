"""The evidence views the controls share, over inventory rows written here
directly: a trail that records every management event, and the chain from
a trail to a person who receives an alarm. Each case changes one thing of
a sound account, so that a view that skipped that link would pass it."""

import pytest
from psycopg.rows import dict_row

from quorvel_assess import inventory, reference, views
from quorvel_assess.collectors import filter_pattern, registry

from conftest import ACCOUNT

REGION = "eu-west-1"
TRAIL_ARN = f"arn:aws:cloudtrail:{REGION}:{ACCOUNT}:trail/audit"
GROUP = "cloudtrail/audit"
TOPIC = f"arn:aws:sns:{REGION}:{ACCOUNT}:security-alerts"
ALL_MANAGEMENT = [{"ReadWriteType": "All", "IncludeManagementEvents": True}]


def write_inventory(conn, rows: dict) -> None:
    """Makes the named inventory tables hold exactly these rows ({table:
    [(region, row)]}), then the views over them, as a collection does."""
    tables = [registry()[name] for name in rows]
    inventory.create_staging(conn, tables)
    for table in tables:
        for region, row in rows[table.name]:
            inventory.write_rows(conn, table, ACCOUNT, region, [row])
    inventory.swap_in(conn, tables)


def select(conn, query: str, *params) -> list:
    with conn.cursor(row_factory=dict_row) as cursor:
        return cursor.execute(query, params).fetchall()


def trail_rows(name="audit", region=REGION, home=REGION, multi_region=True, logging=True, selectors=ALL_MANAGEMENT,
               advanced=(), group=GROUP, group_account=ACCOUNT, status_read=True, asked_by_arn=False,
               owner=ACCOUNT) -> dict:
    """One trail seen from `region`: its listing and, when that is its home
    region (or the collection asked about it by its ARN there, its home
    region not being assessed), its status and selectors."""
    arn = f"arn:aws:cloudtrail:{home}:{owner}:trail/{name}"
    group_arn = f"arn:aws:logs:{home}:{group_account}:log-group:{group}:*" if group else None
    rows = {
        "aws_cloudtrail_trail": [(region, {
            "name": name, "arn": arn, "home_region": home, "is_shadow": home != region, "owner_account": owner,
            "is_organization_trail": owner != ACCOUNT, "is_multi_region_trail": multi_region, "cloudwatch_logs_log_group_arn": group_arn,
            "cloudwatch_logs_log_group_name": group, "cloudwatch_logs_region": home if group else None})],
        "aws_cloudtrail_trail_status": [],
        "aws_cloudtrail_event_selectors": [],
    }
    if home == region or asked_by_arn:
        if status_read:
            rows["aws_cloudtrail_trail_status"].append((region, {"name": name, "arn": arn, "is_logging": logging}))
        rows["aws_cloudtrail_event_selectors"].append((region, {
            "name": name, "arn": arn, "event_selectors": list(selectors), "advanced_event_selectors": list(advanced)}))
    return rows


def _management(*fields):
    return [{"Name": "m", "FieldSelectors": [{"Field": "eventCategory", "Equals": ["Management"]}, *fields]}]


# (what, trail settings, qualifies, the gap the view names)
TRAILS = [
    ("basic selector, all management events", {}, True, None),
    ("advanced selector on management events", {"selectors": (), "advanced": _management()}, True, None),
    ("read-only and write-only basic selectors together",
     {"selectors": [{"ReadWriteType": "ReadOnly", "IncludeManagementEvents": True},
                    {"ReadWriteType": "WriteOnly", "IncludeManagementEvents": True}]}, True, None),
    ("advanced readOnly true and false together",
     {"selectors": (), "advanced": _management({"Field": "readOnly", "Equals": ["true"]})
      + _management({"Field": "readOnly", "Equals": ["false"]})}, True, None),
    ("an excluded event source",
     {"selectors": [{"ReadWriteType": "All", "IncludeManagementEvents": True,
                     "ExcludeManagementEventSources": ["kms.amazonaws.com"]}]},
     False, "leaves out the management events of kms.amazonaws.com"),
    ("advanced eventSource NotEquals",
     {"selectors": (), "advanced": _management({"Field": "eventSource", "NotEquals": ["kms.amazonaws.com"]})},
     False, "selects management events by eventSource as well, which leaves some out"),
    ("advanced eventSource Equals",
     {"selectors": (), "advanced": _management({"Field": "eventSource", "Equals": ["iam.amazonaws.com"]})},
     False, "selects management events by eventSource as well, which leaves some out"),
    ("advanced eventSource NotStartsWith",
     {"selectors": (), "advanced": _management({"Field": "eventSource", "NotStartsWith": ["rds"]})},
     False, "selects management events by eventSource as well, which leaves some out"),
    ("advanced eventName NotEndsWith",
     {"selectors": (), "advanced": _management({"Field": "eventName", "NotEndsWith": ["Key"]})},
     False, "selects management events by eventName as well, which leaves some out"),
    ("write events only", {"selectors": [{"ReadWriteType": "WriteOnly", "IncludeManagementEvents": True}]},
     False, "records only write management events"),
    ("advanced read-only events only",
     {"selectors": (), "advanced": _management({"Field": "readOnly", "Equals": ["true"]})},
     False, "records only read-only management events"),
    ("data events only", {"selectors": [{"ReadWriteType": "All", "IncludeManagementEvents": False}]},
     False, "records no management events"),
    ("not logging", {"logging": False}, False, None),
    ("one region only", {"multi_region": False}, False, None),
    ("status not read", {"status_read": False}, None, None),
    ("only a copy seen, not asked about", {"home": "us-east-1"}, None, None),
    ("only a copy seen, asked about by its ARN", {"home": "us-east-1", "asked_by_arn": True}, True, None),
]


@pytest.mark.parametrize("settings, qualifies, gap", [t[1:] for t in TRAILS], ids=[t[0] for t in TRAILS])
def test_a_trail_qualifies_when_it_logs_every_region_and_every_management_event(db, settings, qualifies, gap):
    write_inventory(db, trail_rows(**settings))
    rows = select(db, "select * from evidence_management_trail")
    assert len(rows) == 1, rows
    row = rows[0]
    assert (row["qualifies"], row["management_events_gap"]) == (qualifies, gap), row


def test_a_trail_seen_from_its_home_and_as_copies_is_one_row_with_its_home_settings(db):
    rows = trail_rows()
    for region in ("us-east-1", "ap-south-1"):
        rows["aws_cloudtrail_trail"] += trail_rows(region=region)["aws_cloudtrail_trail"]
    write_inventory(db, rows)
    found = select(db, "select settings_read, qualifies, log_group_account, log_group_name from evidence_management_trail")
    assert found == [{"settings_read": True, "qualifies": True, "log_group_account": ACCOUNT,
                      "log_group_name": GROUP}]


def test_an_organisation_trail_seen_from_a_member_counts_and_names_who_manages_it(db):
    write_inventory(db, trail_rows(owner="210987654321"))
    found = select(db, "select qualifies, managed_by from evidence_management_trail")
    assert found == [{"qualifies": True, "managed_by": "210987654321"}]


# --- the chain from a trail to a person -------------------------------------

ROOT = next(m for m in reference.METRIC_FILTERS if m.id == "root_usage")


def chain_rows(pattern=ROOT.pattern, **changes) -> dict:
    """A sound chain for `pattern`: a qualifying trail delivering to GROUP, a
    filter there, an alarm on its metric notifying TOPIC, which has a
    confirmed subscription. `changes` replace parts: trail (trail_rows'
    settings), filter, alarm, topic, subscriptions (row fields; None drops
    the row)."""
    rows = trail_rows(**changes.get("trail", {}))
    rows["aws_cloudtrail_region"] = [(REGION, {"arn": f"arn:aws:cloudtrail:{REGION}:{ACCOUNT}", "partition": "aws",
                                               "trail_arns": [TRAIL_ARN]})]
    parts = {
        "aws_logs_metric_filter": {"name": "watch", "log_group_name": GROUP, "filter_pattern": pattern,
                                   "pattern_normal_form": filter_pattern.normal_form(pattern),
                                   "metric_name": "Watched", "metric_namespace": "Security"},
        "aws_cloudwatch_alarm": {"name": "loud", "actions_enabled": True, "alarm_actions": [TOPIC],
                                 "watched_metrics": [{"namespace": "Security", "metric_name": "Watched"}]},
        "aws_sns_topic": {"arn": TOPIC, "topic_name": "security-alerts"},
        "aws_sns_topic_subscriptions": {"topic_arn": TOPIC, "confirmed": 1, "pending": 0, "protocols": ["email"]},
    }
    keys = {"filter": "aws_logs_metric_filter", "alarm": "aws_cloudwatch_alarm", "topic": "aws_sns_topic",
            "subscriptions": "aws_sns_topic_subscriptions"}
    for change, table in keys.items():
        if change in changes and changes[change] is None:
            parts[table] = None
        elif change in changes:
            parts[table] = dict(parts[table], **changes[change])
    for table, row in parts.items():
        region = row.pop("region", REGION) if row else REGION
        rows[table] = [(region, row)] if row else []
    return rows


def chain(conn, recommendation="root_usage") -> dict:
    found = select(conn, "select * from evidence_alarm_chain where recommendation = %s", recommendation)
    assert len(found) == 1, found
    return found[0]


# (what breaks, changes, stage, words the reason must hold)
LINKS = [
    ("nothing: the whole chain", {}, "complete", "alarm loud notifies topic"),
    ("a topic of another account", {"alarm": {"alarm_actions": ["arn:aws:sns:eu-west-1:210987654321:central"]}},
     "complete", "of another account"),
    ("the trail is not logging", {"trail": {"logging": False}}, "no_delivery", "audit is not logging"),
    ("the trail logs one region", {"trail": {"multi_region": False}}, "no_delivery", "logs only its home region"),
    ("the trail leaves out a source",
     {"trail": {"selectors": [{"ReadWriteType": "All", "IncludeManagementEvents": True,
                               "ExcludeManagementEventSources": ["iam.amazonaws.com"]}]}},
     "no_delivery", "leaves out the management events of iam.amazonaws.com"),
    ("the trail delivers nowhere", {"trail": {"group": None}}, "no_delivery", "No multi-region trail"),
    ("the trail's group is another account's", {"trail": {"group_account": "210987654321"}},
     "no_delivery", "delivers to a log group of account 210987654321"),
    ("the trail's status was not read", {"trail": {"status_read": False}}, "unknown", "could not be read"),
    ("only a copy of the trail was seen, its settings unread", {"trail": {"home": "us-east-1"}}, "unknown",
     "could not be read (home region us-east-1)"),
    ("the filter is on another group", {"filter": {"log_group_name": "other"}}, "no_filter", "No metric filter"),
    ("the filter matches fewer events",
     {"filter": {"filter_pattern": '{ $.userIdentity.type = "Root" && $.eventName = ConsoleLogin }',
                 "pattern_normal_form": filter_pattern.normal_form(
                     '{ $.userIdentity.type = "Root" && $.eventName = ConsoleLogin }')}},
     "no_filter", "recommended pattern"),
    ("the filter's pattern cannot be read", {"filter": {"pattern_normal_form": None}}, "no_filter", "No metric filter"),
    ("no alarm", {"alarm": None}, "no_alarm", "no alarm with actions watches its metric Security/Watched"),
    ("the alarm watches another namespace",
     {"alarm": {"watched_metrics": [{"namespace": "Other", "metric_name": "Watched"}]}}, "no_alarm", "no alarm"),
    ("the alarm is in another region", {"alarm": {"region": "us-east-1"}}, "no_alarm", "no alarm"),
    ("the alarm's actions are off", {"alarm": {"actions_enabled": False}}, "no_topic", "notifies no SNS topic"),
    ("the alarm acts, but not through SNS",
     {"alarm": {"alarm_actions": ["arn:aws:automate:eu-west-1:ec2:stop"]}}, "no_topic", "notifies no SNS topic"),
    ("the topic is gone", {"topic": None, "subscriptions": None}, "no_subscriber", "no such topic"),
    ("the topic has no confirmed subscription", {"subscriptions": {"confirmed": 0, "pending": 2}},
     "no_subscriber", "no confirmed subscription"),
    ("the topic's subscriptions were not read", {"subscriptions": None}, "unknown", "could not be read"),
]


@pytest.mark.parametrize("changes, stage, words", [c[1:] for c in LINKS], ids=[c[0] for c in LINKS])
def test_the_alarm_chain_stops_at_the_first_missing_link(db, changes, stage, words):
    write_inventory(db, chain_rows(**changes))
    row = chain(db)
    assert (row["stage"], words in row["reason"]) == (stage, True), row


def test_the_furthest_chain_of_several_decides(db):
    rows = chain_rows(subscriptions={"confirmed": 0})
    rows["aws_logs_metric_filter"].append((REGION, {
        "name": "second", "log_group_name": GROUP, "filter_pattern": ROOT.pattern,
        "pattern_normal_form": filter_pattern.normal_form(ROOT.pattern),
        "metric_name": "Second", "metric_namespace": "Security"}))
    rows["aws_cloudwatch_alarm"].append((REGION, {
        "name": "second", "actions_enabled": True, "alarm_actions": [TOPIC.replace("security-alerts", "pager")],
        "watched_metrics": [{"namespace": "Security", "metric_name": "Second"}]}))
    pager = TOPIC.replace("security-alerts", "pager")
    rows["aws_sns_topic"].append((REGION, {"arn": pager}))
    rows["aws_sns_topic_subscriptions"].append((REGION, {"topic_arn": pager, "confirmed": 1, "pending": 0}))
    write_inventory(db, rows)
    row = chain(db)
    assert (row["stage"], row["filter_name"], row["topic_arn"]) == ("complete", "second", pager), row


def test_every_recommendation_has_a_row_per_account_and_only_its_own_filter_counts(db):
    write_inventory(db, chain_rows())
    stages = {r["recommendation"]: r["stage"] for r in select(db, "select * from evidence_alarm_chain")}
    assert set(stages) == {m.id for m in reference.METRIC_FILTERS}
    assert stages["root_usage"] == "complete"
    assert {s for r, s in stages.items() if r != "root_usage"} == {"no_filter"}, stages


# --- which filter patterns count the recommended events ----------------------

def _named(pattern_id):
    return next(m for m in reference.METRIC_FILTERS if m.id == pattern_id)


# The patterns as the benchmark prints them: other spacing, quoting and
# grouping than reference.py's, the same events.
AS_PRINTED = {
    "unauthorized_api_calls": '{($.errorCode = "*UnauthorizedOperation") || ($.errorCode = "AccessDenied*") && '
                              '($.sourceIPAddress!="delivery.logs.amazonaws.com") && ($.eventName!="HeadBucket") }',
    "console_sign_in_without_mfa": '{ ($.eventName = "ConsoleLogin") && ($.additionalEventData.MFAUsed != "Yes") }',
    "iam_policy_changes": "{($.eventName=DeleteGroupPolicy)||($.eventName=DeleteRolePolicy)||($.eventName=DeleteUserPolicy)"
                          "||($.eventName=PutGroupPolicy)||($.eventName=PutRolePolicy)||($.eventName=PutUserPolicy)"
                          "||($.eventName=CreatePolicy)||($.eventName=DeletePolicy)||($.eventName=CreatePolicyVersion)"
                          "||($.eventName=DeletePolicyVersion)||($.eventName=AttachRolePolicy)"
                          "||($.eventName=DetachRolePolicy)||($.eventName=AttachUserPolicy)"
                          "||($.eventName=DetachUserPolicy)||($.eventName=AttachGroupPolicy)"
                          "||($.eventName=DetachGroupPolicy)}",
    "kms_key_disabled_or_deleted": "{($.eventSource = kms.amazonaws.com) && (($.eventName=DisableKey)"
                                   "||($.eventName=ScheduleKeyDeletion)) }",
    "config_changes": "{ ($.eventSource = config.amazonaws.com) && (($.eventName=StopConfigurationRecorder)"
                      "||($.eventName=DeleteDeliveryChannel) ||($.eventName=PutDeliveryChannel)"
                      "||($.eventName=PutConfigurationRecorder)) }",
}

# (what, recommendation, pattern, counts its events?)
PATTERNS = [(f"{m.cis} as kept", m.id, m.pattern, True) for m in reference.METRIC_FILTERS] + [
    (f"{_named(i).cis} as printed", i, p, True) for i, p in AS_PRINTED.items()] + [
    ("events in another order, unquoted", "cloudtrail_changes",
     "{ ($.eventName = StopLogging) || ($.eventName = \"StartLogging\") || ($.eventName = DeleteTrail)"
     " || ($.eventName = UpdateTrail) || ($.eventName = CreateTrail) }", True),
    ("more events than asked", "cloudtrail_changes",
     "{ $.eventName = CreateTrail || $.eventName = UpdateTrail || $.eventName = DeleteTrail || "
     "$.eventName = StartLogging || $.eventName = StopLogging || $.eventName = PutEventSelectors }", True),
    ("one event missing", "cloudtrail_changes",
     "{ $.eventName = CreateTrail || $.eventName = UpdateTrail || $.eventName = DeleteTrail || "
     "$.eventName = StartLogging }", False),
    ("a wildcard that holds every event asked", "cloudtrail_changes",
     '{ $.eventSource = "cloudtrail.amazonaws.com" || $.eventName = "*Trail" || $.eventName = "*Logging" }', True),
    ("an IN list", "kms_key_disabled_or_deleted",
     '{ $.eventSource = kms.amazonaws.com && $.eventName IN ["DisableKey", "ScheduleKeyDeletion"] }', True),
    ("no source condition: more events", "kms_key_disabled_or_deleted",
     "{ ($.eventName = DisableKey) || ($.eventName = ScheduleKeyDeletion) }", True),
    ("another source", "kms_key_disabled_or_deleted",
     "{ ($.eventSource = iam.amazonaws.com) && (($.eventName = DisableKey) || ($.eventName = ScheduleKeyDeletion)) }",
     False),
    ("a condition the recommendation lacks", "root_usage",
     '{ $.userIdentity.type = "Root" && $.userIdentity.invokedBy NOT EXISTS && $.eventType != "AwsServiceEvent"'
     ' && $.eventName = ConsoleLogin }', False),
    ("the service-event exclusion dropped: more events", "root_usage",
     '{ $.userIdentity.type = "Root" && $.userIdentity.invokedBy NOT EXISTS }', True),
    ("a narrower wildcard", "unauthorized_api_calls",
     '{ ($.errorCode = "*UnauthorizedOperation") || ($.errorCode = "AccessDeniedException") }', False),
    ("the same wildcards, no exclusions", "unauthorized_api_calls",
     '{ ($.errorCode = "*UnauthorizedOperation") || ($.errorCode = "AccessDenied*") }', True),
    ("a wider exclusion", "unauthorized_api_calls",
     '{ (($.errorCode = "*UnauthorizedOperation") || ($.errorCode = "AccessDenied*"))'
     ' && ($.eventName != "Head*") }', False),
    ("and read as it binds: only the last alternative narrowed", "unauthorized_api_calls",
     '{ $.errorCode = "*UnauthorizedOperation" || $.errorCode = "AccessDenied*" && $.eventName != "HeadBucket" }',
     True),
    ("MFA sign-ins without the IAM-user narrowing: more events", "console_sign_in_without_mfa",
     '{ $.eventName = "ConsoleLogin" && $.additionalEventData.MFAUsed != "Yes" }', True),
    ("failed sign-ins as text terms", "console_sign_in_failures", 'ConsoleLogin "Failed authentication"', True),
    ("text term that is only part of a word", "console_sign_in_failures", "Console", False),
    ("a text term excluded", "console_sign_in_failures", "ConsoleLogin -Failed", False),
    ("an empty pattern counts every event", "vpc_changes", "", True),
    ("a space-delimited pattern", "vpc_changes", "[version, account, eni]", False),
]


@pytest.mark.parametrize("recommendation, pattern, counts", [p[1:] for p in PATTERNS], ids=[p[0] for p in PATTERNS])
def test_a_filter_counts_the_recommended_events_when_its_pattern_matches_at_least_them(db, recommendation, pattern,
                                                                                      counts):
    write_inventory(db, chain_rows(pattern=pattern))
    row = chain(db, recommendation)
    assert row["stage"] == ("complete" if counts else "no_filter"), \
        f"{pattern!r} read as {filter_pattern.normal_form(pattern)}: {row}"


def test_the_views_are_made_only_where_their_tables_exist_and_the_reader_can_read_them(db):
    write_inventory(db, trail_rows())
    made = {r["viewname"] for r in select(db, "select viewname from pg_views where schemaname = 'public'")}
    assert "evidence_management_trail" in made and "evidence_alarm_chain" not in made, made
    assert {v.name for v in views.VIEWS if not v.reads and not v.argument} <= made
    granted = select(db, "select has_table_privilege('quorvel', 'evidence_management_trail', 'select') as ok")
    assert granted == [{"ok": True}]


def test_a_control_reading_a_view_collects_the_views_tables():
    tables = views.source_tables(["evidence_alarm_chain", "aws_iam_user"])
    assert tables[-1] == "aws_iam_user"
    assert {"aws_cloudtrail_trail", "aws_cloudtrail_event_selectors", "aws_sns_topic_subscriptions",
            "aws_logs_metric_filter", "aws_cloudwatch_alarm"} <= set(tables)
    assert not set(tables) & set(views.registry()), tables


@pytest.mark.parametrize("pattern", [
    "[version, account, eni, source]",
    "{ $.eventName = ConsoleLogin ",
    "{ $.eventName = ConsoleLogin } and more",
    "{ $.eventName ConsoleLogin }",
    "{ ($.eventName = ConsoleLogin }",
    "?ConsoleLogin Failed",
    "{ " + " && ".join(f"($.a{i} = 1 || $.b{i} = 2)" for i in range(12)) + " }",
    "{ " + "(" * 2000 + "$.a = 1" + ")" * 2000 + " }",
], ids=["space-delimited", "unclosed", "trailing text", "no operator", "unbalanced", "mixed terms", "explodes",
        "nested deeper than the stack"])
def test_a_pattern_that_cannot_be_read_or_judged_has_no_normal_form(pattern):
    # 2**12 alternatives exceed what a judgement should expand; no verdict rests on a guess.
    assert filter_pattern.normal_form(pattern) is None
