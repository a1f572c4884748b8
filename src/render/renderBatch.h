// Render batches and their batch states: 2-D and 3-D draws grouped by state.
#pragma once

class StdRenderBatchState {};
