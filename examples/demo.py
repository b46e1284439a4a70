"""A short look at lbconf: splitting object paths."""
import lbconf

for text in ["/Common/vs_web", "/Tenant1/10.1.1.1%2:443", "10.0.0.5:ssh", "app_pool"]:
    p = lbconf.LtmPath(text)
    print(f"{text:28} partition={p.partition('Common')!s:8} name={p.name():10} "
          f"rd={p.rd()!s:5} port={p.port()!s:5} address={p.address()} "
          f"full_path={p.full_path('Common')}")
