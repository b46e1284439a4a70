"""Type information for the lbconf extension module.

lbconf reads the text of a load balancer's LTM configuration into typed records:
`LTM` for a whole configuration, `partition`, `Pool`, `Virtual` and `SnatPool` for one
block each, `LtmPath` for object paths.  Everything reported by the module is a Python
exception: RuntimeError for text it cannot read, TypeError for wrong argument or value
types, OverflowError for numbers outside 0..65535, AttributeError for deleting an
attribute.  A refused value leaves the object exactly as it was.

Conventions that the annotations cannot state on their own:

* Every read of an attribute returns a fresh object that behaves as a copy
  (records, paths and lists alike); changing it leaves the owning record
  untouched until it is assigned back.  Records read from a record share its
  data until either side is written, so a read costs one object per record; while
  such an object lives it keeps the data of the record it was read from.
* No attribute can be deleted (``del`` raises AttributeError).
* List attributes read as ``list`` and accept any ``Sequence`` on assignment,
  except a ``str`` (refused at run time although ``str`` is a ``Sequence[str]``).
* 16-bit attributes read as ``int`` and accept anything with ``__index__`` in
  the range 0..65535.
* Boolean attributes accept exactly ``True`` or ``False``.
* Text values are kept as written in the configuration, double quotes included
  (``description "Web tier"`` reads as ``'"Web tier"'``); trailing blanks are dropped.
* The static readers can be called on the class or on an instance.
"""

from collections.abc import Sequence
from typing import Any, ClassVar, Never, Self, SupportsIndex, final, type_check_only

__all__ = [
    "LTM",
    "partition",
    "PoolMember",
    "MemberFqdn",
    "Pool",
    "Virtual",
    "Snat",
    "SnatPool",
    "LtmPath",
]

def _from_state(state: bytes | bytearray | memoryview, /) -> Any:
    """The record or path a pickle's binary state holds (what ``__reduce__`` names;
    not meant to be called directly). The state carries its type, a version and a
    checksum: bytes that are no state, are cut short, altered or of another version
    raise ValueError."""

@final
class LtmPath:
    """An object path such as /Common/10.0.0.1%2:443; immutable.

    A path is an optional partition ("/Common/"), a name, an optional route domain
    after "%" and an optional port or service name after ":" (after "." for an IPv6
    address). The name may hold folders: /Tenant1/app/web is the name app/web in
    partition Tenant1. The text is kept exactly, surrounding white space trimmed.
    ``==`` compares identity; ``p.__eq__(q)`` compares the texts. Not hashable.
    """

    def __new__(cls, path: str) -> LtmPath:
        """Wraps the text of a path; nothing is checked until a part is asked for."""
    def __reduce__(self) -> tuple[Any, ...]:
        """Pickling support: the path travels as its binary state, its text verbatim."""
    def __copy__(self) -> Self:
        """An equal path."""
    def __deepcopy__(self, memo: Any, /) -> Self:
        """An equal path."""
    def val(self) -> str:
        """The whole path as written (trimmed)."""
    def name(self) -> str:
        """The name: the path without partition, route domain and port
        (/Common/10.0.0.1%2:80 -> "10.0.0.1"; /T/app/web -> "app/web").
        RuntimeError when there is no name part (an empty path)."""
    def partition(self, default_partition: str | None = None) -> str | None:
        """The partition of a full path ("/T/x" -> "T"); for a path without one,
        default_partition (None when not given)."""
    def rd(self) -> int | None:
        """The route domain written after "%" (0..65535), or None."""
    def port(self) -> int | None:
        """The port after ":" (or "." after an IPv6 address), or None. A service name
        resolves to its port ("ssh" -> 22); an unknown service name gives 65535."""
    def address(self) -> str | None:
        """The name as an IP address: IPv4 as written, IPv6 in canonical form; None
        when the name is not an address (a node or host name)."""
    def full_path(self, default_partition: str | None = None) -> str:
        """"/" + partition + "/" + name with route domain and port as written; a path
        without a partition goes into default_partition. RuntimeError ("Invalid
        partition name!") when there is neither."""
    # An ordinary method: the ``==`` operator still compares identity, and
    # only another LtmPath is accepted.
    def __eq__(self, other: LtmPath) -> bool:  # type: ignore[override]
        """Whether the two paths have the same text."""
    __hash__: ClassVar[None]  # type: ignore[assignment]
    def __len__(self) -> int:
        """The length of the text in UTF-8 bytes."""
    def __bool__(self) -> bool:
        """Whether the text is not empty."""

@final
class LTM:
    """A whole configuration: its partitions, virtual servers, pools and SNAT pools.

    ``LTM(text)`` reads a configuration listing and collects every ``auth partition``,
    ``ltm virtual``, ``ltm pool`` and ``ltm snatpool`` block in text order, stepping
    over every other block. Blocks that do not match their grammar are stepped over
    too, silently: ``lbconf_tools.check(text)`` reports them. A configuration without
    a Common partition gets one appended.
    """

    def __new__(cls, val: str) -> LTM:
        """Reads configuration text (a leading byte-order mark is skipped).
        RuntimeError when a block's values cannot be converted (a route domain that
        is not a number, a pool path without a name); TypeError for non-str."""
    @property
    def partitions(self) -> list[partition]:
        """The partitions in text order (Common appended when the text has none)."""
    @partitions.setter
    def partitions(self, value: Sequence[partition]) -> None: ...
    @property
    def virtual_servers(self) -> list[Virtual]:
        """The virtual servers in text order."""
    @virtual_servers.setter
    def virtual_servers(self, value: Sequence[Virtual]) -> None: ...
    @property
    def pools(self) -> list[Pool]:
        """The pools in text order."""
    @pools.setter
    def pools(self, value: Sequence[Pool]) -> None: ...
    @property
    def snat_pools(self) -> list[SnatPool]:
        """The SNAT pools in text order."""
    @snat_pools.setter
    def snat_pools(self, value: Sequence[SnatPool]) -> None: ...
    @staticmethod
    def new_default() -> LTM:
        """A configuration with four empty lists."""
    @staticmethod
    def from_json(json: str) -> LTM:
        """A configuration from its JSON form (as to_json writes it). RuntimeError
        names the problem and its place."""
    @staticmethod
    def from_yaml(yaml: str) -> LTM:
        """A configuration from its YAML form (as to_yaml writes it)."""
    @staticmethod
    def from_toml(toml: str) -> LTM:
        """A configuration from its TOML form (as to_toml writes it)."""
    def to_json(self) -> str:
        """Compact JSON with the four lists, no trailing newline."""
    def to_yaml(self) -> str:
        """YAML with the four lists, ending with a newline."""
    def to_toml(self) -> str:
        """TOML with the four lists as arrays of tables, ending with a newline."""
    def try_to_csv(self) -> str:
        """ValueError: a whole configuration is no table (lbconf_tools.tables gives
        flat rows)."""
    def to_dict(self) -> dict[str, Any]:
        """A new dict of the four lists of record dicts, as to_json would write it."""
    def __reduce__(self) -> tuple[Any, ...]:
        """Pickling support: the configuration travels as its binary state, every value
        exactly as it is."""
    def __copy__(self) -> Self:
        """An independent copy."""
    def __deepcopy__(self, memo: Any, /) -> Self:
        """An independent copy."""

@final
class partition:
    """An ``auth partition NAME { ... }`` block."""

    def __new__(cls, input: str) -> partition:
        """Reads one ``auth partition`` block. RuntimeError with the parser's account
        of where it stopped when the text is no such block, or when the route domain
        is not a number in 0..65535."""
    name: str
    """The partition's name ("Common", "Tenant1")."""
    @property
    def rd(self) -> int:
        """The default route domain (``default-route-domain``), 0..65535; default 0."""
    @rd.setter
    def rd(self, value: SupportsIndex) -> None: ...
    description: str
    """The description as written, quotes included; "" when none."""
    @staticmethod
    def from_json(json: str) -> partition:
        """A partition from lbconf's JSON form of it (keys are the configuration's words;
        missing fields take their neutral values). RuntimeError names the problem and
        its place."""
    @staticmethod
    def from_yaml(yaml: str) -> partition:
        """A partition from its YAML form (as to_yaml writes it). RuntimeError on text that
        is not such a document."""
    @staticmethod
    def from_toml(toml: str) -> partition:
        """A partition from its TOML form (as to_toml writes it). RuntimeError shows the
        offending line."""
    def to_json(self) -> str:
        """Compact JSON, no trailing newline; fields at their neutral value are left out."""
    def to_yaml(self) -> str:
        """YAML, ending with a newline; fields at their neutral value are left out."""
    def to_toml(self) -> str:
        """TOML, ending with a newline; fields at their neutral value are left out."""
    def try_to_csv(self) -> str:
        """A header line and one value line. ValueError when the record holds lists or
        nested records (lbconf_tools.tables gives flat rows for those)."""
    def to_dict(self) -> dict[str, Any]:
        """A new dict keyed by the configuration's words, as to_json would write it:
        fields at their neutral value are left out."""
    def __reduce__(self) -> tuple[Any, ...]:
        """Pickling support: the record travels as its binary state, every value exactly
        as it is (neutral values included, unlike to_json)."""
    def __copy__(self) -> Self:
        """An independent copy (records are values)."""
    def __deepcopy__(self, memo: Any, /) -> Self:
        """An independent copy (records are values)."""

@final
class MemberFqdn:
    """The ``fqdn { ... }`` part of a pool member that is named by a host name."""

    def __new__(cls, name: str) -> MemberFqdn:
        """An FQDN part for the host `name`, autopopulate disabled."""
    autopopulate: str
    """"enabled" or "disabled" (default) as written."""
    name: str
    """The host name; "none" in a member without an fqdn part."""
    @staticmethod
    def from_json(json: str) -> MemberFqdn:
        """A MemberFqdn from lbconf's JSON form of it (keys are the configuration's words;
        missing fields take their neutral values). RuntimeError names the problem and
        its place."""
    @staticmethod
    def from_yaml(yaml: str) -> MemberFqdn:
        """A MemberFqdn from its YAML form (as to_yaml writes it). RuntimeError on text that
        is not such a document."""
    @staticmethod
    def from_toml(toml: str) -> MemberFqdn:
        """A MemberFqdn from its TOML form (as to_toml writes it). RuntimeError shows the
        offending line."""
    def to_json(self) -> str:
        """Compact JSON, no trailing newline; fields at their neutral value are left out."""
    def to_yaml(self) -> str:
        """YAML, ending with a newline; fields at their neutral value are left out."""
    def to_toml(self) -> str:
        """TOML, ending with a newline; fields at their neutral value are left out."""
    def try_to_csv(self) -> str:
        """A header line and one value line. ValueError when the record holds lists or
        nested records (lbconf_tools.tables gives flat rows for those)."""
    def to_dict(self) -> dict[str, Any]:
        """A new dict keyed by the configuration's words, as to_json would write it:
        fields at their neutral value are left out."""
    def __reduce__(self) -> tuple[Any, ...]:
        """Pickling support: the record travels as its binary state, every value exactly
        as it is (neutral values included, unlike to_json)."""
    def __copy__(self) -> Self:
        """An independent copy (records are values)."""
    def __deepcopy__(self, memo: Any, /) -> Self:
        """An independent copy (records are values)."""

@final
class PoolMember:
    """One member of a pool's ``members { ... }`` list."""

    def __new__(cls, name: str) -> PoolMember:
        """A member named `name` (such as "10.0.0.1:80"), every other field neutral."""
    # Read from configuration text: the member path without its partition part,
    # route domain and port kept (10.0.0.1%2:80).
    name: LtmPath
    """The member's path without its partition, route domain and port kept
    ("10.0.0.1%2:80", "web1:http", "2001:db8::5.80"); name.name(), .rd() and .port()
    split it."""
    destination: str
    """The member's address line as read ("10.0.0.1%2"); an FQDN member's host name;
    "none" when the block has neither; "" in a new member."""
    @property
    def priority_group(self) -> int:
        """The priority group, 0..65535; default 0."""
    @priority_group.setter
    def priority_group(self, value: SupportsIndex) -> None: ...
    session: str
    """The session state as written ("monitor-enabled", "user-disabled"); "" when none."""
    state: str
    """The state as written ("up", "down", "user-down", "checking"); "" when none."""
    fqdn: MemberFqdn
    """The FQDN part; name "none" and autopopulate "disabled" when the member has none."""
    monitor: str
    """The member's own monitor rule as written; "default" when none."""
    @property
    def ratio(self) -> int:
        """The ratio weight, 0..65535; default 1."""
    @ratio.setter
    def ratio(self, value: SupportsIndex) -> None: ...
    def get_dest_ip(self) -> str:
        """The IPv4 address written in `destination` when it is followed by a port
        ("/Common/10.1.1.5%2:80" -> "10.1.1.5"); "" otherwise."""
    @staticmethod
    def new_default() -> PoolMember:
        """A PoolMember with every field at its neutral value."""
    @staticmethod
    def from_json(json: str) -> PoolMember:
        """A PoolMember from lbconf's JSON form of it (keys are the configuration's words;
        missing fields take their neutral values). RuntimeError names the problem and
        its place."""
    @staticmethod
    def from_yaml(yaml: str) -> PoolMember:
        """A PoolMember from its YAML form (as to_yaml writes it). RuntimeError on text that
        is not such a document."""
    @staticmethod
    def from_toml(toml: str) -> PoolMember:
        """A PoolMember from its TOML form (as to_toml writes it). RuntimeError shows the
        offending line."""
    def to_json(self) -> str:
        """Compact JSON, no trailing newline; fields at their neutral value are left out."""
    def to_yaml(self) -> str:
        """YAML, ending with a newline; fields at their neutral value are left out."""
    def to_toml(self) -> str:
        """TOML, ending with a newline; fields at their neutral value are left out."""
    def try_to_csv(self) -> str:
        """A header line and one value line. ValueError when the record holds lists or
        nested records (lbconf_tools.tables gives flat rows for those)."""
    def to_dict(self) -> dict[str, Any]:
        """A new dict keyed by the configuration's words, as to_json would write it:
        fields at their neutral value are left out."""
    def __reduce__(self) -> tuple[Any, ...]:
        """Pickling support: the record travels as its binary state, every value exactly
        as it is (neutral values included, unlike to_json)."""
    def __copy__(self) -> Self:
        """An independent copy (records are values)."""
    def __deepcopy__(self, memo: Any, /) -> Self:
        """An independent copy (records are values)."""

@final
class Pool:
    """An ``ltm pool PATH { ... }`` block."""

    def __new__(cls, input: str) -> Pool:
        """Reads one ``ltm pool`` block (text after the block is ignored).
        RuntimeError with the parser's account of where it stopped when the text is no
        such block, or when the path has no name part."""
    name: LtmPath
    """The pool's name: the header's path without a leading partition that
    get_partition() gives back ("web_pool", "app/web_pool")."""
    @property
    def members(self) -> list[PoolMember]:
        """The members in text order; [] when none."""
    @members.setter
    def members(self, value: Sequence[PoolMember]) -> None: ...
    monitor: str
    """The monitor rule as written ("/Common/http and /Common/tcp",
    "min 1 of { a b }"); "" when none."""
    description: str
    """The description as written, quotes included; "" when none."""
    @property
    def min_active_members(self) -> int:
        """The minimum number of active members (priority groups), 0..65535; default 0."""
    @min_active_members.setter
    def min_active_members(self, value: SupportsIndex) -> None: ...
    lb_mode: str
    """The load-balancing mode as written; default "round-robin"."""
    # Write-only: the attribute has no getter and reading it raises
    # AttributeError. A property cannot be declared with a setter alone, so
    # the getter is typed Never. Use get_partition() to read the partition.
    @property
    def partition(self) -> Never:
        """Write-only: reading raises AttributeError; use get_partition()."""
    @partition.setter
    def partition(self, value: str) -> None: ...
    def get_full_path(self, default_partition: str | None = None) -> str:
        """The full path: "/" + get_partition() + "/" + the name without its leading "/" and
        repeated partition prefixes; RuntimeError when no partition is found."""
    def get_partition(self, default_partition: str | None = None) -> str:
        """The name's own partition when the name is a full path ("/P/..."); else
        default_partition when given; else the partition field unless blank;
        else "Common". A relative name is relative to the pool's partition."""
    @staticmethod
    def from_json(json: str) -> Pool:
        """A Pool from lbconf's JSON form of it (keys are the configuration's words;
        missing fields take their neutral values). RuntimeError names the problem and
        its place."""
    @staticmethod
    def from_yaml(yaml: str) -> Pool:
        """A Pool from its YAML form (as to_yaml writes it). RuntimeError on text that
        is not such a document."""
    @staticmethod
    def from_toml(toml: str) -> Pool:
        """A Pool from its TOML form (as to_toml writes it). RuntimeError shows the
        offending line."""
    def to_json(self) -> str:
        """Compact JSON, no trailing newline; fields at their neutral value are left out."""
    def to_yaml(self) -> str:
        """YAML, ending with a newline; fields at their neutral value are left out."""
    def to_toml(self) -> str:
        """TOML, ending with a newline; fields at their neutral value are left out."""
    def try_to_csv(self) -> str:
        """A header line and one value line. ValueError when the record holds lists or
        nested records (lbconf_tools.tables gives flat rows for those)."""
    def to_dict(self) -> dict[str, Any]:
        """A new dict keyed by the configuration's words, as to_json would write it:
        fields at their neutral value are left out."""
    def __reduce__(self) -> tuple[Any, ...]:
        """Pickling support: the record travels as its binary state, every value exactly
        as it is (neutral values included, unlike to_json)."""
    def __copy__(self) -> Self:
        """An independent copy (records are values)."""
    def __deepcopy__(self, memo: Any, /) -> Self:
        """An independent copy (records are values)."""

@final
@type_check_only
class Profile:
    """A profile of a virtual server, reached through ``Virtual.profiles``.

    The class is not an attribute of the module (``lbconf.Profile`` raises
    AttributeError), so it is declared for type checking only: use it in
    annotations; ``type(profile)`` gives the class at run time.
    """

    def __new__(cls) -> Profile:
        """A profile with an empty name and no context."""
    name: str
    """The profile's path as written ("/Common/http", "tcp")."""
    context: str | None
    """"clientside", "serverside" or "all" as written; None when not given."""
    @staticmethod
    def new_default() -> Profile:
        """A Profile with every field at its neutral value."""
    @staticmethod
    def from_json(json: str) -> Profile:
        """A Profile from lbconf's JSON form of it (keys are the configuration's words;
        missing fields take their neutral values). RuntimeError names the problem and
        its place."""
    @staticmethod
    def from_yaml(yaml: str) -> Profile:
        """A Profile from its YAML form (as to_yaml writes it). RuntimeError on text that
        is not such a document."""
    @staticmethod
    def from_toml(toml: str) -> Profile:
        """A Profile from its TOML form (as to_toml writes it). RuntimeError shows the
        offending line."""
    def to_json(self) -> str:
        """Compact JSON, no trailing newline; fields at their neutral value are left out."""
    def to_yaml(self) -> str:
        """YAML, ending with a newline; fields at their neutral value are left out."""
    def to_toml(self) -> str:
        """TOML, ending with a newline; fields at their neutral value are left out."""
    def try_to_csv(self) -> str:
        """A header line and one value line. ValueError when the record holds lists or
        nested records (lbconf_tools.tables gives flat rows for those)."""
    def to_dict(self) -> dict[str, Any]:
        """A new dict keyed by the configuration's words, as to_json would write it:
        fields at their neutral value are left out."""
    def __reduce__(self) -> tuple[Any, ...]:
        """Pickling support: the record travels as its binary state, every value exactly
        as it is (neutral values included, unlike to_json)."""
    def __copy__(self) -> Self:
        """An independent copy (records are values)."""
    def __deepcopy__(self, memo: Any, /) -> Self:
        """An independent copy (records are values)."""

@final
class Snat:
    """A virtual server's ``source-address-translation { ... }`` part."""

    def __new__(cls) -> Snat:
        """A Snat with type and pool empty."""
    type_: str
    """"automap", "snat" or "none" as written; "" when the virtual server has none."""
    pool: str
    """The SNAT pool's path as written (with type "snat"); "" when none."""
    @staticmethod
    def new_default() -> Snat:
        """A Snat with every field at its neutral value."""
    @staticmethod
    def from_json(json: str) -> Snat:
        """A Snat from lbconf's JSON form of it (keys are the configuration's words;
        missing fields take their neutral values). RuntimeError names the problem and
        its place."""
    @staticmethod
    def from_yaml(yaml: str) -> Snat:
        """A Snat from its YAML form (as to_yaml writes it). RuntimeError on text that
        is not such a document."""
    @staticmethod
    def from_toml(toml: str) -> Snat:
        """A Snat from its TOML form (as to_toml writes it). RuntimeError shows the
        offending line."""
    def to_json(self) -> str:
        """Compact JSON, no trailing newline; fields at their neutral value are left out."""
    def to_yaml(self) -> str:
        """YAML, ending with a newline; fields at their neutral value are left out."""
    def to_toml(self) -> str:
        """TOML, ending with a newline; fields at their neutral value are left out."""
    def try_to_csv(self) -> str:
        """A header line and one value line. ValueError when the record holds lists or
        nested records (lbconf_tools.tables gives flat rows for those)."""
    def to_dict(self) -> dict[str, Any]:
        """A new dict keyed by the configuration's words, as to_json would write it:
        fields at their neutral value are left out."""
    def __reduce__(self) -> tuple[Any, ...]:
        """Pickling support: the record travels as its binary state, every value exactly
        as it is (neutral values included, unlike to_json)."""
    def __copy__(self) -> Self:
        """An independent copy (records are values)."""
    def __deepcopy__(self, memo: Any, /) -> Self:
        """An independent copy (records are values)."""

@final
class Virtual:
    """An ``ltm virtual PATH { ... }`` block."""

    def __new__(cls, input: str) -> Virtual:
        """Reads one ``ltm virtual`` block (text after the block is ignored).
        RuntimeError with the parser's account of where it stopped when the text is no
        such block."""
    # name, destination and pool read as paths but are assigned as text;
    # assigning the name also sets partition from it.
    @property
    def name(self) -> LtmPath:
        """The virtual server's path as written ("/Common/vs_web"). Assigning a full
        path also sets `partition`."""
    @name.setter
    def name(self, value: str) -> None: ...
    @property
    def destination(self) -> LtmPath:
        """The destination as written ("/T/10.0.0.1%2:443", "/T/2001:db8::9.443");
        .address(), .rd() and .port() split it. Empty when none."""
    @destination.setter
    def destination(self, value: str) -> None: ...
    description: str
    """The description as written, quotes included; "" when none."""
    partition: str
    """The ``partition`` line, or the partition of a full name assigned; "" when none."""
    ip_protocol: str
    """The IP protocol as written ("tcp", "udp"); "" when none."""
    creation_time: str | None
    """``creation-time`` as written ("2023-04-11:09:15:32"); None when none."""
    last_modified_time: str | None
    """``last-modified-time`` as written; None when none."""
    @property
    def profiles(self) -> list[Profile]:
        """The profiles in text order; [] when none."""
    @profiles.setter
    def profiles(self, value: Sequence[Profile]) -> None: ...
    mask: str
    """The destination mask as written ("255.255.255.255"); "" when none."""
    @property
    def pool(self) -> LtmPath:
        """The default pool's path as written (may be relative to the virtual server's
        partition); empty when none."""
    @pool.setter
    def pool(self, value: str) -> None: ...
    snat: Snat
    """Source address translation; type "" and pool "" when the block has none."""
    translate_address: str
    """"enabled" or "disabled" as written; "" when none."""
    translate_port: str
    """"enabled" or "disabled" as written; "" when none."""
    @property
    def vlans(self) -> list[str]:
        """The VLAN paths in text order; [] when none."""
    @vlans.setter
    def vlans(self, value: Sequence[str]) -> None: ...
    vlans_enabled: bool
    """True for ``vlans-enabled``; False (default) otherwise."""
    source: str
    """The client address filter as written ("0.0.0.0%2/0"); "" when none."""
    disabled: bool
    """True when the block holds ``disabled``; default False."""
    @property
    def rules(self) -> list[str]:
        """The rule paths in text order; [] when none."""
    @rules.setter
    def rules(self, value: Sequence[str]) -> None: ...
    # Each entry is (policy name, texts); on assignment every entry must be
    # a tuple of exactly two items.
    @property
    def policies(self) -> list[tuple[str, list[str]]]:
        """(policy path, texts of its block) per policy, in text order; [] when none."""
    @policies.setter
    def policies(self, value: Sequence[tuple[str, Sequence[str]]]) -> None: ...
    fw_enforced_policy: str | None
    """``fw-enforced-policy`` as written; None when none."""
    @property
    def security_log_profiles(self) -> list[str]:
        """The security log profile paths as written, quotes included; [] when none."""
    @security_log_profiles.setter
    def security_log_profiles(self, value: Sequence[str]) -> None: ...
    @staticmethod
    def new_default() -> Virtual:
        """A Virtual with every field at its neutral value."""
    @staticmethod
    def from_json(json: str) -> Virtual:
        """A Virtual from lbconf's JSON form of it (keys are the configuration's words;
        missing fields take their neutral values). RuntimeError names the problem and
        its place."""
    @staticmethod
    def from_yaml(yaml: str) -> Virtual:
        """A Virtual from its YAML form (as to_yaml writes it). RuntimeError on text that
        is not such a document."""
    @staticmethod
    def from_toml(toml: str) -> Virtual:
        """A Virtual from its TOML form (as to_toml writes it). RuntimeError shows the
        offending line."""
    def to_json(self) -> str:
        """Compact JSON, no trailing newline; fields at their neutral value are left out."""
    def to_yaml(self) -> str:
        """YAML, ending with a newline; fields at their neutral value are left out."""
    def to_toml(self) -> str:
        """TOML, ending with a newline; fields at their neutral value are left out."""
    def try_to_csv(self) -> str:
        """A header line and one value line. ValueError when the record holds lists or
        nested records (lbconf_tools.tables gives flat rows for those)."""
    def to_dict(self) -> dict[str, Any]:
        """A new dict keyed by the configuration's words, as to_json would write it:
        fields at their neutral value are left out."""
    def __reduce__(self) -> tuple[Any, ...]:
        """Pickling support: the record travels as its binary state, every value exactly
        as it is (neutral values included, unlike to_json)."""
    def __copy__(self) -> Self:
        """An independent copy (records are values)."""
    def __deepcopy__(self, memo: Any, /) -> Self:
        """An independent copy (records are values)."""

@final
class SnatPool:
    """An ``ltm snatpool PATH { ... }`` block."""

    def __new__(cls, input: str) -> SnatPool:
        """Reads one ``ltm snatpool`` block (text after the block is ignored).
        RuntimeError with the parser's account of where it stopped when the text is no
        such block."""
    name: LtmPath
    """The SNAT pool's path as written ("/Common/outbound")."""
    @property
    def members(self) -> list[str]:
        """The member address paths as written ("/Common/10.1.20.50%2"); [] when none."""
    @members.setter
    def members(self, value: Sequence[str]) -> None: ...
    partition: str
    """The partition field; "" unless assigned."""
    @staticmethod
    def new_default() -> SnatPool:
        """A SnatPool with every field at its neutral value."""
    @staticmethod
    def from_json(json: str) -> SnatPool:
        """A SnatPool from lbconf's JSON form of it (keys are the configuration's words;
        missing fields take their neutral values). RuntimeError names the problem and
        its place."""
    @staticmethod
    def from_yaml(yaml: str) -> SnatPool:
        """A SnatPool from its YAML form (as to_yaml writes it). RuntimeError on text that
        is not such a document."""
    @staticmethod
    def from_toml(toml: str) -> SnatPool:
        """A SnatPool from its TOML form (as to_toml writes it). RuntimeError shows the
        offending line."""
    def to_json(self) -> str:
        """Compact JSON, no trailing newline; fields at their neutral value are left out."""
    def to_yaml(self) -> str:
        """YAML, ending with a newline; fields at their neutral value are left out."""
    def to_toml(self) -> str:
        """TOML, ending with a newline; fields at their neutral value are left out."""
    def try_to_csv(self) -> str:
        """A header line and one value line. ValueError when the record holds lists or
        nested records (lbconf_tools.tables gives flat rows for those)."""
    def to_dict(self) -> dict[str, Any]:
        """A new dict keyed by the configuration's words, as to_json would write it:
        fields at their neutral value are left out."""
    def __reduce__(self) -> tuple[Any, ...]:
        """Pickling support: the record travels as its binary state, every value exactly
        as it is (neutral values included, unlike to_json)."""
    def __copy__(self) -> Self:
        """An independent copy (records are values)."""
    def __deepcopy__(self, memo: Any, /) -> Self:
        """An independent copy (records are values)."""
