"""Account controls: moto has no Account API, so GetAlternateContact is
stubbed; its answers come in the collector's order (security, billing,
operations)."""

from cases import Case

ACCOUNT = "123456789012"
NOT_SET = Exception("ResourceNotFoundException", "No contact of the requested type found.")


def contact(contact_type, name) -> tuple:
    return ("get_alternate_contact", {"AlternateContact": {
        "AlternateContactType": contact_type, "Name": name, "Title": "On call", "EmailAddress": "sec@example.com",
        "PhoneNumber": "+1 555 0100"}})


def contacts(security, billing, operations) -> dict:
    answers = []
    for contact_type, name in (("SECURITY", security), ("BILLING", billing), ("OPERATIONS", operations)):
        answers.append(contact(contact_type, name) if name else ("get_alternate_contact", NOT_SET))
    return {"account": answers}


PRIMARY = ("get_contact_information", {"ContactInformation": {
    "FullName": "Platform team", "CompanyName": "=cmd|' /C calc'!A0", "PhoneNumber": "+1 555 0100",
    "AddressLine1": "1 Main Street", "City": "Springfield", "PostalCode": "12345", "CountryCode": "US"}})

CASES = [
    Case("account_security_contact_set", name="set", stubs=contacts("=HYPERLINK(\"x\"), 'team'", None, "ops"),
         expect={"alternate-contact/security": "ok"}),
    Case("account_security_contact_set", name="unset", stubs=contacts(None, "billing", "ops"),
         expect={"alternate-contact/security": "alarm"}),
    Case("account_billing_operations_contacts_set", stubs=contacts(None, None, "ops\n\"night\""),
         expect={"alternate-contact/billing": "alarm", "alternate-contact/operations": "ok"}),
    # A denial says nothing about the contact: an error, not "not set".
    Case("account_security_contact_set", name="denied",
         stubs={"account": [("get_alternate_contact", Exception("AccessDeniedException", "not allowed"))]},
         expect={f"arn:aws:account:us-east-1:{ACCOUNT}": "error"}),
    Case("account_primary_contact_set", name="complete", stubs={"account": [PRIMARY]},
         expect={"contact-information": "ok"}),
    Case("account_primary_contact_set", name="unset",
         stubs={"account": [("get_contact_information", NOT_SET)]}, expect={"contact-information": "alarm"}),
    Case("account_primary_contact_set", name="denied",
         stubs={"account": [("get_contact_information", Exception("AccessDeniedException", "not allowed"))]},
         expect={f"arn:aws:account:us-east-1:{ACCOUNT}": "error"}, absent=("contact-information",)),
]
