# Script mode: turns one form definition (IN) into a .cpp (OUT) that registers its text under NAME.
file(READ "${IN}" text)
string(FIND "${text}" ")qwform\"" clash)
if(NOT clash EQUAL -1)
  message(FATAL_ERROR "${IN} contains the raw-string delimiter )qwform\"")
endif()
file(WRITE "${OUT}.tmp"
"// Generated from ${NAME}; edit the .form file instead.
#include \"platform/classes/FormResources.h\"

namespace {
const TFormResourceRegistration registration(\"${NAME}\", R\"qwform(${text})qwform\");
}  // namespace
")
file(COPY_FILE "${OUT}.tmp" "${OUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUT}.tmp")
