#include "platform/bus_service.h"
#include "bus_contract.h"
#include "service/helper.h"

int main() {
  vorn::Helper helper;
  const vorn::platform::BusIdentity identity{vorn::BusContract::busName, vorn::BusContract::objectPath,
                                             vorn::BusContract::interface, vorn::BusContract::unknownActionError,
                                             vorn::BusContract::unhandledActionError};
  return vorn::platform::serveOnSystemBus(helper, identity);
}
