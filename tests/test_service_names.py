"""The service-name port table behind LtmPath.port()."""
import pytest

from lbconf import LtmPath


def port_of(name):
    return LtmPath(f"/Common/vs1:{name}").port()


@pytest.mark.parametrize("name, port", [
    ("ssh", 22), ("SSH", 65535), ("Ssh", 65535),
    ("rdp", 3389), ("ms-wbt-server", 3389),
    ("CodeMeter", 22350), ("codemeter", 65535),
    ("pop3", 65535), ("fido", 60179), ("tfido", 60177), ("tcpmux", 1),
    ("ms_wbt_server", 65535), ("", 65535),  # an empty service leaves ":" itself as the service
])
def test_lookups(name, port):
    assert port_of(name) == port


def test_trailing_space_is_not_trimmed():
    # A service text with a space cannot come from a matching path; LtmPath trims
    # outer space, so an inner one makes the whole path unmatched.
    assert LtmPath("/Common/vs1:ssh x").port() is None


def test_every_registered_name(root):
    rows = [line.split("\t") for line in
            (root / "data" / "service-ports.tsv").read_text().splitlines() if line]
    assert len(rows) == 4887
    wrong = [(name, int(port), port_of(name)) for name, port in rows if port_of(name) != int(port)]
    assert wrong == []
    ports = [int(port) for _, port in rows]
    assert len(set(ports)) == 4886 and max(ports) == 60179 and 65535 not in ports
