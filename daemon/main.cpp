/*
 * Serves the helper on the system bus; the loop's result is the exit status.
 */
#include "helper.h"
#include "platform/bus_service.h"

int main() {
  vorn::Helper helper;
  return vorn::platform::serveOnSystemBus(helper);
}
