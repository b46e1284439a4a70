"""Helpers shared by the tests."""


def plain(value):
    """A to_dict() value as an independent reader of our JSON, YAML or TOML gives it
    back: the (name, items) tuples of policies become lists."""
    if isinstance(value, dict):
        return {k: plain(v) for k, v in value.items()}
    if isinstance(value, (list, tuple)):
        return [plain(v) for v in value]
    return value
