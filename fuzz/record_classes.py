"""The record classes the readers harness picks from, in the order its first byte indexes."""
import lbconf

Profile = type(lbconf.Virtual.from_json(
    '{"name":"v","destination":"d","ip-protocol":"t","mask":"m","profiles":[{"name":"p"}]}'
).profiles[0])

CLASSES = (lbconf.LTM, lbconf.partition, lbconf.PoolMember, lbconf.MemberFqdn, lbconf.Pool,
           lbconf.Virtual, lbconf.Snat, lbconf.SnatPool, Profile)
