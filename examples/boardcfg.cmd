# boardcfg sample: the switch and its clock, one E1 trunk, one port and one IP interface.
enable
clock osc a 8k
getclock
e1opt !alm xp0=5
e1cfg 1 ccscrc hdb3 true
port 1 e 1 1-15
ports
ifopt mtu 1400
ifcreate 1 10.3.9.15 255.255.255.0
route add 10.0.0.0 255.0.0.0 10.3.9.1
status
