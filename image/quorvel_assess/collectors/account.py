"""The Account service: the account's primary contact (the name, address
and phone number AWS holds for the account) and its alternate contacts
(security, billing, operations), whom AWS writes to about those matters
besides the root user's address. Global: collected once.

For an account without a primary contact GetContactInformation answers
ResourceNotFoundException, as GetAlternateContact does for a contact never
set; the tables record both as a contact that is not set.
"""

from botocore.exceptions import ClientError

from .table import GLOBAL, Table, columns

CONTACT_TYPES = ("SECURITY", "BILLING", "OPERATIONS")
# The answer of both calls for a contact that was never set.
NOT_SET = "ResourceNotFoundException"


def _contact_arn(fetch, contact_type: str) -> str:
    """An alternate contact has no ARN of its own; this names it under the
    account's, so that each contact is a resource of its own in a report."""
    return f"arn:{fetch.partition}:account::{fetch.account_id}:alternate-contact/{contact_type.lower()}"


def alternate_contacts(fetch):
    client = fetch.client()
    for contact_type in CONTACT_TYPES:
        row = {"arn": _contact_arn(fetch, contact_type), "account_arn": f"arn:{fetch.partition}:::{fetch.account_id}",
               "contact_type": contact_type, "is_set": False}
        try:
            contact = client.get_alternate_contact(AlternateContactType=contact_type)["AlternateContact"]
        except ClientError as error:
            if error.response["Error"]["Code"] != NOT_SET:
                raise
            yield row
            continue
        row.update(is_set=True, name=contact.get("Name"), title=contact.get("Title"),
                   email_address=contact.get("EmailAddress"), phone_number=contact.get("PhoneNumber"))
        yield row


def contact_information(fetch):
    row = {"arn": f"arn:{fetch.partition}:account::{fetch.account_id}:contact-information",
           "account_arn": f"arn:{fetch.partition}:::{fetch.account_id}", "is_set": False}
    try:
        contact = fetch.client().get_contact_information()["ContactInformation"]
    except ClientError as error:
        if error.response["Error"]["Code"] != NOT_SET:
            raise
        yield row
        return
    yield dict(row, is_set=True, full_name=contact.get("FullName"), company_name=contact.get("CompanyName"),
               phone_number=contact.get("PhoneNumber"), address_line_1=contact.get("AddressLine1"),
               city=contact.get("City"), postal_code=contact.get("PostalCode"),
               country_code=contact.get("CountryCode"))


TABLES = [
    Table(
        name="aws_account_alternate_contact",
        service="account",
        scope=GLOBAL,
        description="The account's security, billing and operations contacts; is_set is false for one never set.",
        columns=columns("arn", "account_arn", "contact_type", ("is_set", "boolean"), "name", "title", "email_address",
                        "phone_number"),
        fetch=alternate_contacts,
        calls=("GetAlternateContact",),
    ),
    Table(
        name="aws_account_contact_information",
        service="account",
        scope=GLOBAL,
        description="The account's primary contact: name, company, phone and postal address; is_set is false "
                    "when none is set.",
        columns=columns("arn", "account_arn", ("is_set", "boolean"), "full_name", "company_name", "phone_number",
                        "address_line_1", "city", "postal_code", "country_code"),
        fetch=contact_information,
        calls=("GetContactInformation",),
    ),
]
