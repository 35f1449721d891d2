"""ACM: the region's certificates, their key algorithm and when they
expire.

ListCertificates returns only RSA 2048-bit certificates unless it is asked
for the other key types, which would hide exactly the weak (RSA 1024) keys
a control looks for; the listing asks for every type ACM knows.
"""

from .table import REGIONAL, Table, columns

# Every key algorithm of the ACM API (botocore's model of ListCertificates'
# keyTypes filter).
KEY_TYPES = ["RSA_1024", "RSA_2048", "RSA_3072", "RSA_4096", "EC_prime256v1", "EC_secp384r1", "EC_secp521r1"]


def certificates(fetch):
    listing = fetch.paginate("list_certificates", "CertificateSummaryList", Includes={"keyTypes": KEY_TYPES})
    for summary in listing:
        yield {
            "arn": summary["CertificateArn"],
            "domain_name": summary.get("DomainName"),
            "type": summary.get("Type"),
            "status": summary.get("Status"),
            "key_algorithm": summary.get("KeyAlgorithm"),
            "in_use": summary.get("InUse"),
            "renewal_eligibility": summary.get("RenewalEligibility"),
            "not_before": summary.get("NotBefore"),
            "not_after": summary.get("NotAfter"),
            "created_at": summary.get("CreatedAt"),
            "imported_at": summary.get("ImportedAt"),
        }


TABLES = [
    Table(
        name="aws_acm_certificate",
        service="acm",
        scope=REGIONAL,
        description="ACM certificates of every key type: status, type (AMAZON_ISSUED, IMPORTED, PRIVATE), key "
                    "algorithm, whether in use, renewal eligibility and validity period.",
        columns=columns("arn", "domain_name", "type", "status", "key_algorithm", ("in_use", "boolean"),
                        "renewal_eligibility", ("not_before", "timestamptz"), ("not_after", "timestamptz"),
                        ("created_at", "timestamptz"), ("imported_at", "timestamptz")),
        fetch=certificates,
        calls=("ListCertificates",),
    ),
]
