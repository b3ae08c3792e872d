// The loader agent's main loop: the UART at 57600 baud 8N1, then one frame after another.
#include "firmware/agent/cmdagent.h"
#include "firmware/support/agentuart.h"

int main()
{
    agentUartSetup();
    for (;;) executeSlaveResponse();
}
