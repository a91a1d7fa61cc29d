# Writes OUTPUT: the config.ini of SOURCE up to the demo sites' part, so that an installed copy
# carries the explanations of every key but no rules of sites that exist only on loopback.
# Run as: cmake -DSOURCE=... -DOUTPUT=... -DEXAMPLE=<installed full config.ini> -P strip_demo_rules.cmake
file(READ "${SOURCE}" content)
set(marker "; The three demo sites below")
string(FIND "${content}" "${marker}" at)
if(at EQUAL -1)
  message(FATAL_ERROR "${SOURCE}: no line starting \"${marker}\"; the installed config.ini would carry the demo rules")
endif()
string(SUBSTRING "${content}" 0 ${at} content)
# The rule line that opened the demo part goes with it.
string(REGEX REPLACE "; -+\r?\n$" "" content "${content}")
string(APPEND content
  "; Add one group per certificate site below, then check it with certledger-probe.\n"
  "; The demo sites' rules (for certledger-demo-site): ${EXAMPLE}\n")
file(WRITE "${OUTPUT}" "${content}")
