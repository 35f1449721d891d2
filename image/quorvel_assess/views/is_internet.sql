-- Whether an address range is the internet: an IPv4 range of
-- internet_ipv4_prefix or wider, or an IPv6 range of internet_ipv6_prefix
-- or wider (reference_threshold), that is not inside private address space
-- (reference_private_network). 0.0.0.0/0 and ::/0 are, and so are
-- 0.0.0.0/1 and 128.0.0.0/1, which together are the same; 10.0.0.0/8 is
-- not. Null for null.
masklen(address) <= (select value from reference_threshold
                    where name = case family(address) when 4 then 'internet_ipv4_prefix' else 'internet_ipv6_prefix' end)
and not exists (select 1 from reference_private_network p where address <<= p.cidr::inet)
