/** The build-time deployment values, in one place for the whole application. */
export const deployment = __PAGORA_DEPLOYMENT__;
