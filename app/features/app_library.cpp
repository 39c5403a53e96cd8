// The screens library; its widgets live beside this file.
#include "util/build_info.h"
