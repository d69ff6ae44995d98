# Copies the text file SOURCE to DESTINATION with every line ending in CR LF, as Windows editors
# expect. Run with cmake -P.
file(READ "${SOURCE}" text)
string(REPLACE "\r\n" "\n" text "${text}")
string(REPLACE "\n" "\r\n" text "${text}")
file(WRITE "${DESTINATION}" "${text}")
