"""ACM controls, stubbed: expiry dates must lie at fixed distances from
today, and only the listing's own filter decides whether weak keys are seen
at all. The listing must ask for every key type: without that, ACM answers
with RSA 2048-bit certificates alone and a 1024-bit key goes unseen."""

from datetime import datetime, timedelta, timezone

from cases import Case

ACCOUNT = "123456789012"
NOW = datetime.now(timezone.utc)
EVERY_KEY_TYPE = {"Includes": {"keyTypes": ["RSA_1024", "RSA_2048", "RSA_3072", "RSA_4096", "EC_prime256v1",
                                            "EC_secp384r1", "EC_secp521r1"]}}


def certificate(name, key="RSA_2048", days_left=200, status="ISSUED", kind="AMAZON_ISSUED", in_use=True) -> dict:
    return {"CertificateArn": f"arn:aws:acm:eu-west-1:{ACCOUNT}:certificate/{name}", "DomainName": f"{name}.example.com",
            "Status": status, "Type": kind, "KeyAlgorithm": key, "InUse": in_use,
            "RenewalEligibility": "ELIGIBLE" if kind == "AMAZON_ISSUED" else "INELIGIBLE",
            "NotBefore": NOW - timedelta(days=100), "NotAfter": NOW + timedelta(days=days_left),
            "CreatedAt": NOW - timedelta(days=100)}


LISTING = {"acm": [("list_certificates", {"CertificateSummaryList": [
    certificate("current"),
    certificate("renewal-stuck", days_left=12),
    certificate("imported-soon", kind="IMPORTED", days_left=20, key="RSA_4096"),
    certificate("expired-in-use", status="EXPIRED", days_left=-3),
    certificate("expired-unused", status="EXPIRED", days_left=-300, in_use=False, key="RSA_1024", kind="IMPORTED"),
    certificate("weak-imported", key="RSA_1024", kind="IMPORTED"),
    certificate("elliptic", key="EC_prime256v1"),
    certificate("=cmd|' /C calc'!A0", key="RSA_3072", kind="IMPORTED"),
]}, EVERY_KEY_TYPE)]}

CASES = [
    Case("acm_certificate_not_expiring_soon", stubs=LISTING, regions=("eu-west-1",), expect={
        "certificate/current": "ok", "certificate/renewal-stuck": "alarm", "certificate/imported-soon": "alarm",
        "certificate/expired-in-use": "alarm", "certificate/elliptic": "ok"},
         # Expired and attached to nothing: it serves nobody.
         absent=("certificate/expired-unused",)),
    Case("acm_certificate_rsa_key_length", stubs=LISTING, regions=("eu-west-1",), expect={
        "certificate/current": "ok", "certificate/weak-imported": "alarm", "certificate/imported-soon": "ok",
        "certificate/=cmd": "ok"},
         # An expired key can no longer be used; an elliptic one is no RSA key.
         absent=("certificate/expired-unused", "certificate/elliptic")),
]
