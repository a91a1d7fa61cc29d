// pipeline — the registration of one scan: take the scan out of the scan box and recognise its
// site, cut the certificate's fields out of the fetched page, and write the ledger row and the
// log line. No failure is raised: missing markers give empty fields, an unknown site an empty
// rule after a warning box, and a row that could not be saved a failure line in the log.
#pragma once

#include "pipeline/column_sources.h"
#include "pipeline/field_extraction.h"
#include "pipeline/ledger_writer.h"
#include "pipeline/scan_intake.h"
