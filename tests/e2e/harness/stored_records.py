"""The checked-out list's own forms, for tests that write it before the program starts."""
from datetime import datetime, timedelta, timezone


def days_ago(days):
    """A check-out time `days` back, written as the page writes it (UTC, milliseconds, "Z")."""
    return (datetime.now(timezone.utc) - timedelta(days=days)).isoformat(timespec="milliseconds") \
        .replace("+00:00", "Z")
