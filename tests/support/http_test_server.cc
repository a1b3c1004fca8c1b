#include "tests/support/http_test_server.h"
