set -l qr_request __complete
